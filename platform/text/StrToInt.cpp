#include "StrToInt.h"

#include "PlatformErrors.h"

#include <optional>

namespace {

constexpr int MaxSignificantHexDigits = 8;
constexpr std::int64_t MaxMagnitude = std::int64_t{1} << 31;

// Only ASCII counts: other scripts' digits are not digits to this conversion.
int decimalDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') ? u - u'0' : -1;
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return decimalDigit(c);
}

qsizetype skipSpaces(const QString& text, qsizetype pos) {
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    return pos;
}

// Length of a hexadecimal prefix at pos, or 0 when the number there is decimal.
qsizetype hexPrefixLength(const QString& text, qsizetype pos) {
    const auto at = [&](qsizetype i) { return i < text.size() ? text[i].unicode() : u'\0'; };
    if (at(pos) == u'$' || at(pos) == u'x' || at(pos) == u'X')
        return 1;
    if (at(pos) == u'0' && (at(pos + 1) == u'x' || at(pos + 1) == u'X'))
        return 2;
    return 0;
}

// Digits from pos to the end as a 32-bit pattern; leading zeros are not significant.
std::optional<std::int32_t> parseHex(const QString& text, qsizetype pos) {
    if (pos == text.size())
        return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = hexDigit(text[pos]);
        if (digit < 0)
            return std::nullopt;
        if (value != 0 || digit != 0)
            ++significant;
        if (significant > MaxSignificantHexDigits)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

// An optional sign and digits from pos to the end, within the signed 32-bit range.
std::optional<std::int32_t> parseDecimal(const QString& text, qsizetype pos) {
    const bool negative = pos < text.size() && text[pos] == u'-';
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+'))
        ++pos;
    if (pos == text.size())
        return std::nullopt;
    const std::int64_t limit = negative ? MaxMagnitude : MaxMagnitude - 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = decimalDigit(text[pos]);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace

std::int32_t StrToInt(const QString& text) {
    const qsizetype start = skipSpaces(text, 0);
    const qsizetype prefix = hexPrefixLength(text, start);
    const auto value = prefix > 0 ? parseHex(text, start + prefix) : parseDecimal(text, start);
    if (!value)
        throw EConvertError("'" + text.toStdString() + "' is not a valid integer value");
    return *value;
}
