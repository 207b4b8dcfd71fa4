#include "RouterFields.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

std::optional<std::uint16_t> readPortNumber(std::string_view text) {
    std::uint16_t port = 0;
    const char* const last = text.data() + text.size();
    // from_chars takes no sign, space or base prefix; the whole text must be the number.
    const auto [stop, error] = std::from_chars(text.data(), last, port);
    if (error != std::errc() || stop != last || port == 0)
        return std::nullopt;
    return port;
}

bool isDottedIpv4(std::string_view text) {
    // inet_pton reads a C string: a NUL would end the text early and pass what follows it.
    if (text.find('\0') != std::string_view::npos)
        return false;
    in_addr address{};
    return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

bool isIpv6Text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return false;
    in6_addr address{};
    return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

std::optional<bool> readUpnpBoolean(std::string_view text) {
    static constexpr std::array<std::string_view, 3> yes{"1", "true", "yes"};
    static constexpr std::array<std::string_view, 3> no{"0", "false", "no"};
    if (std::ranges::find(yes, text) != yes.end())
        return true;
    if (std::ranges::find(no, text) != no.end())
        return false;
    return std::nullopt;
}
