#include "SeenAddress.h"

#include <algorithm>

namespace {

using namespace std::string_view_literals;

constexpr std::string_view Magic = "PT-SEEN "sv;
constexpr char End = '\n';
// The longest text of an IPv6 address, one with an IPv4 part.
constexpr std::size_t MaxAddressLength = 45;

bool isAddressCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
           c == ':';
}

bool isPrintable(char c) {
    return c >= ' ' && c <= '~';
}

SeenAddressVerdict notSeen() {
    return {SeenAddressVerdict::Kind::NotSeen, {}};
}

} // namespace

SeenAddressVerdict readSeenAddress(std::span<const std::uint8_t> received) {
    const std::string_view text(reinterpret_cast<const char*>(received.data()),
                                std::min(received.size(), MaxSeenAddressSize));
    if (!Magic.starts_with(text.substr(0, Magic.size())))
        return notSeen();
    const std::size_t end = text.find(End, Magic.size());
    const std::string_view line = text.size() < Magic.size()
                                      ? std::string_view()
                                      : text.substr(Magic.size(), end - Magic.size());
    if (!std::all_of(line.begin(), line.end(), isPrintable))
        return notSeen();
    if (end == std::string_view::npos)
        return text.size() < MaxSeenAddressSize
                   ? SeenAddressVerdict{SeenAddressVerdict::Kind::NeedMoreBytes, {}}
                   : notSeen();
    const std::string_view address = line.substr(0, line.find(' '));
    if (address.empty() || address.size() > MaxAddressLength ||
        !std::all_of(address.begin(), address.end(), isAddressCharacter))
        return notSeen();
    return {SeenAddressVerdict::Kind::Seen, std::string(address)};
}

EncodedSeenAddress encodeSeenAddress(std::string_view address) {
    EncodedSeenAddress line;
    auto* const begin = reinterpret_cast<char*>(line.bytes.data());
    char* at = std::copy(Magic.begin(), Magic.end(), begin);
    address = address.substr(0, MaxAddressLength);
    at = std::copy(address.begin(), address.end(), at);
    *at++ = End;
    line.size = static_cast<std::size_t>(at - begin);
    return line;
}
