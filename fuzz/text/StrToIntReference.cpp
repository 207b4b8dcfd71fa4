/*
 * Skips leading spaces, then lets the prefix decide the path: after a hexadecimal prefix the
 * digits are a 32-bit pattern, anything else must be a decimal with at most one sign. Both paths
 * check the characters first, then drop leading zeros and bound what is left, and only then
 * compute. That order matters, because valueOf checks neither its characters nor overflow.
 */
#include "StrToIntReference.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr std::u16string_view DecimalDigits = u"0123456789";
constexpr std::u16string_view HexDigits = u"0123456789abcdefABCDEF";
// Two-character prefixes first, so "0x1" is not read as the decimal "0" followed by junk.
constexpr std::array<std::u16string_view, 5> HexPrefixes = {u"0x", u"0X", u"$", u"x", u"X"};

bool consistsOf(std::u16string_view text, std::u16string_view allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::u16string_view::npos;
}

// A text of zeros only becomes empty, which valueOf turns into 0.
std::u16string_view withoutLeadingZeros(std::u16string_view digits) {
    const auto first = digits.find_first_not_of(u'0');
    return first == std::u16string_view::npos ? std::u16string_view{} : digits.substr(first);
}

std::uint64_t valueOf(std::u16string_view digits, unsigned base) {
    std::uint64_t value = 0;
    for (const char16_t c : digits) {
        const auto digit = HexDigits.find(c);
        // 'A' stands at index 16 and gives 10, 'F' at 21 gives 15.
        value = value * base + (digit < 16 ? digit : digit - 6); // 'A'..'F' follow 'a'..'f'
    }
    return value;
}

std::optional<std::int32_t> hexadecimal(std::u16string_view digits) {
    if (!consistsOf(digits, HexDigits)) {
        return std::nullopt;
    }
    const auto significant = withoutLeadingZeros(digits);
    // Eight digits fill 32 bits, so "$FFFFFFFF" is accepted and becomes -1.
    if (significant.size() > 8) {
        return std::nullopt;
    }
    return std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(valueOf(significant, 16)));
}

std::optional<std::int32_t> decimal(std::u16string_view text) {
    const bool negative = text.starts_with(u'-');
    if (negative || text.starts_with(u'+')) {
        text.remove_prefix(1);
    }
    if (!consistsOf(text, DecimalDigits)) {
        return std::nullopt;
    }
    const auto magnitude = withoutLeadingZeros(text);
    // The negative range reaches one further: "-2147483648" passes, "2147483648" does not.
    const std::u16string_view largest = negative ? u"2147483648" : u"2147483647";
    // Same length: digit strings compare like the numbers they spell.
    if (magnitude.size() > largest.size() ||
        (magnitude.size() == largest.size() && magnitude > largest)) {
        return std::nullopt;
    }
    const auto value = static_cast<std::int64_t>(valueOf(magnitude, 10));
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

std::optional<std::int32_t> referenceStrToInt(std::u16string_view text) {
    // Only leading spaces are skipped; a trailing space or a tab fails the digit check.
    const auto start = text.find_first_not_of(u' ');
    if (start == std::u16string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(start);
    const auto prefix = std::find_if(HexPrefixes.begin(), HexPrefixes.end(),
                                     [text](auto p) { return text.starts_with(p); });
    if (prefix != HexPrefixes.end()) {
        // A sign before a prefix never gets here: "-$1" goes to decimal, which refuses the "$".
        return hexadecimal(text.substr(prefix->size()));
    }
    return decimal(text);
}
