/*
 * Reads and writes one-line answers whose tag, field alphabet and field length come from a
 * TaggedLineFormat. The reader keeps no state: each call judges all the bytes since the connection
 * opened afresh.
 */
#include "TaggedLine.h"

#include <algorithm>

namespace {

constexpr char End = '\n';

bool isPrintable(char c) {
    return c >= ' ' && c <= '~';
}

TaggedLineVerdict notThisLine() {
    return {TaggedLineVerdict::Kind::NotThisLine, {}};
}

} // namespace

TaggedLineVerdict readTaggedLine(const TaggedLineFormat& format,
                                 std::span<const std::uint8_t> received) {
    const std::string_view tag = format.tag;
    const std::string_view text(reinterpret_cast<const char*>(received.data()),
                                std::min(received.size(), EncodedLine::Capacity));
    // A short input is compared with only as much of the tag as it covers, so for "PT-SEEN " the
    // bytes "PT-" go on while "PX" fails at once.
    if (!tag.starts_with(text.substr(0, tag.size())))
        return notThisLine();
    const std::size_t end = text.find(End, tag.size());
    // The size test keeps substr from throwing while the tag is incomplete; without a line feed
    // the huge count is cut to what has arrived.
    const std::string_view line =
        text.size() < tag.size() ? std::string_view() : text.substr(tag.size(), end - tag.size());
    if (!std::all_of(line.begin(), line.end(), isPrintable))
        return notThisLine();
    if (end == std::string_view::npos)
        return text.size() < EncodedLine::Capacity
                   ? TaggedLineVerdict{TaggedLineVerdict::Kind::NeedMoreBytes, {}}
                   : notThisLine();
    const std::string_view field = line.substr(0, line.find(' '));
    if (field.empty() || field.size() > format.maxFieldLength ||
        !std::all_of(field.begin(), field.end(), format.isFieldCharacter))
        return notThisLine();
    return {TaggedLineVerdict::Kind::Complete, std::string(field)};
}

EncodedLine encodeTaggedLine(const TaggedLineFormat& format, std::string_view field) {
    EncodedLine line;
    auto* const begin = reinterpret_cast<char*>(line.bytes.data());
    char* at = std::copy(format.tag.begin(), format.tag.end(), begin);
    // Tag, maxFieldLength and line feed must together fit Capacity, as the copies write into a
    // fixed array.
    field = field.substr(0, format.maxFieldLength);
    at = std::copy(field.begin(), field.end(), at);
    *at++ = End;
    line.size = static_cast<std::size_t>(at - begin);
    return line;
}
