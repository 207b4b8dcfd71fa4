/*
 * Reads and writes the line that tells a client its address, using the shared tagged-line code
 * with its own tag, alphabet and length limit.
 */
#include "SeenAddress.h"

#include "TaggedLine.h"

namespace {

using namespace std::string_view_literals;

// The longest text of an IPv6 address, one with an IPv4 part.
constexpr std::size_t MaxAddressLength = 45;

// Judges single characters, not the shape of an address, so a Seen verdict does not mean that the
// text parses as one.
bool isAddressCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
           c == ':';
}

// 8 tag bytes, 45 address bytes and a line feed make 54, within the 64 of EncodedLine.
constexpr TaggedLineFormat Format{"PT-SEEN "sv, isAddressCharacter, MaxAddressLength};

} // namespace

SeenAddressVerdict readSeenAddress(std::span<const std::uint8_t> received) {
    auto [kind, address] = readTaggedLine(Format, received);
    switch (kind) {
    case TaggedLineVerdict::Kind::Complete:
        return {SeenAddressVerdict::Kind::Seen, std::move(address)};
    case TaggedLineVerdict::Kind::NeedMoreBytes:
        return {SeenAddressVerdict::Kind::NeedMoreBytes, {}};
    case TaggedLineVerdict::Kind::NotThisLine:
        break;
    }
    return {SeenAddressVerdict::Kind::NotSeen, {}};
}

EncodedSeenAddress encodeSeenAddress(std::string_view address) {
    return encodeTaggedLine(Format, address);
}
