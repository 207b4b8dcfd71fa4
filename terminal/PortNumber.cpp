/*
 * Reads a port number strictly, giving no value for text that is not entirely a number in range.
 */
#include "PortNumber.h"

#include <algorithm>
#include <charconv>
#include <limits>

std::optional<std::uint16_t> parsePortNumber(std::string_view text) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    unsigned long value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A digit string too long for the type fails through status; leading zeros pass, so "0080"
    // gives 80.
    if (status != std::errc{} || end != text.data() + text.size() || value < 1 ||
        value > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}
