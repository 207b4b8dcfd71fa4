#include "HttpUrl.h"

#include "RouterFields.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view Scheme = "http://";

// The host of `authority` and where its port would begin; an IPv6 host is in brackets.
std::pair<std::string_view, std::string_view> splitAuthority(std::string_view authority,
                                                             HostFamily family) {
    if (family == HostFamily::Ipv4) {
        const std::size_t colon = std::min(authority.find(':'), authority.size());
        return {authority.substr(0, colon), authority.substr(colon)};
    }
    const std::size_t close = authority.find(']');
    if (!authority.starts_with('[') || close == std::string_view::npos)
        return {};
    return {authority.substr(1, close - 1), authority.substr(close + 1)};
}

} // namespace

std::optional<HttpUrl> readHttpUrl(std::string_view text, HostFamily family) {
    // The path goes into a request line as it is.
    const bool plain = std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f; });
    if (!plain || !text.starts_with(Scheme))
        return std::nullopt;
    text.remove_prefix(Scheme.size());
    const std::size_t pathAt = std::min(text.find_first_of("/?#"), text.size());
    const std::string_view authority = text.substr(0, pathAt);
    HttpUrl url;
    const auto [host, rest] = splitAuthority(authority, family);
    url.host = std::string(host);
    if (!rest.empty()) {
        const auto port = rest.starts_with(':') ? readPortNumber(rest.substr(1)) : std::nullopt;
        if (!port)
            return std::nullopt;
        url.port = *port;
    }
    if (family == HostFamily::Ipv4 ? !isDottedIpv4(url.host) : !isIpv6Text(url.host))
        return std::nullopt;
    const std::string_view path = text.substr(pathAt);
    if (!path.empty())
        url.path = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    return url;
}

std::string hostHeader(const HttpUrl& url) {
    const bool ipv6 = url.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}
