/*
 * Reads and writes the address token line by giving the shared tagged-line code a fixed tag,
 * alphabet and length limit, then renaming its verdicts.
 */
#include "AddressToken.h"

#include "TaggedLine.h"

namespace {

using namespace std::string_view_literals;

// The longest line is 9 tag bytes, 48 token bytes and a line feed, 58 in all, which fits
// EncodedLine's 64.
constexpr TaggedLineFormat Format{"PT-TOKEN "sv, isAddressTokenCharacter, MaxAddressTokenLength};

} // namespace

bool isAddressTokenCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

AddressTokenVerdict readAddressToken(std::span<const std::uint8_t> received) {
    auto [kind, token] = readTaggedLine(Format, received);
    switch (kind) {
    case TaggedLineVerdict::Kind::Complete:
        return {AddressTokenVerdict::Kind::Token, std::move(token)};
    case TaggedLineVerdict::Kind::NeedMoreBytes:
        return {AddressTokenVerdict::Kind::NeedMoreBytes, {}};
    case TaggedLineVerdict::Kind::NotThisLine:
        break;
    }
    return {AddressTokenVerdict::Kind::NotAToken, {}};
}

EncodedLine encodeAddressToken(std::string_view token) {
    return encodeTaggedLine(Format, token);
}
