#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A port number as a command line gives it: plain decimal digits, 1 to 65535. No sign, no spaces
// and no hexadecimal: on a command line "-5" is an option and "$13C4" a shell variable, so the
// desktop form's conversion has no place here.
std::optional<std::uint16_t> parsePortNumber(std::string_view text);
