#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A URL a router gives for its description or its control: http, a numeric host (a router on
// the LAN is named by its address), a port, a path. An IPv6 host is kept without its brackets.
struct HttpUrl {
    std::string host;
    std::uint16_t port = 80;
    std::string path = "/";
};

enum class HostFamily { Ipv4, Ipv6 };

// Nothing for any other form: https, names, the other family's address, user info, zones, a
// port out of range.
std::optional<HttpUrl> readHttpUrl(std::string_view text, HostFamily family = HostFamily::Ipv4);
// The host and port as a Host header names them.
std::string hostHeader(const HttpUrl& url);
