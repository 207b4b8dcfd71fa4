#pragma once

#include <QString>
#include <cstdint>

// The platform's standard text-to-integer conversion: leading spaces, then a decimal number with an
// optional sign or a hexadecimal one after "$", "x", "X", "0x" or "0X", and nothing after it.
// Throws EConvertError "'<text>' is not a valid integer value" for any other text.
std::int32_t StrToInt(const QString& text);
