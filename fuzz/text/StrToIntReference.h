#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A second, deliberately plain statement of the signed 32-bit text conversion, written without
// looking at how the real one works: it checks the text's shape first and compares magnitudes as
// digit strings. The fuzzer demands that both agree on every text. nullopt: not a valid integer.
std::optional<std::int32_t> referenceStrToInt(std::u16string_view text);
