#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A URL a router gives for its description or its control: http, a numeric IPv4 host (a router
// on the LAN is named by its address), a port, a path.
struct HttpUrl {
    std::string host;
    std::uint16_t port = 80;
    std::string path = "/";
};

// Nothing for any other form: https, names, IPv6, user info, a port out of range.
std::optional<HttpUrl> readHttpUrl(std::string_view text);
