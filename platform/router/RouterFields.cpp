#include "RouterFields.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>

std::optional<std::uint16_t> readPortNumber(std::string_view text) {
    std::uint16_t port = 0;
    const bool digits = !text.empty() && std::ranges::all_of(text, [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (!digits || error != std::errc() || end != text.data() + text.size() || port == 0)
        return std::nullopt;
    return port;
}

bool isDottedIpv4(std::string_view text) {
    in_addr address{};
    return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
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
