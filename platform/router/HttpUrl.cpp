#include "HttpUrl.h"

#include "RouterFields.h"

#include <algorithm>

namespace {

constexpr std::string_view Scheme = "http://";

} // namespace

std::optional<HttpUrl> readHttpUrl(std::string_view text) {
    // The path goes into a request line as it is.
    const bool plain = std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f; });
    if (!plain || !text.starts_with(Scheme))
        return std::nullopt;
    text.remove_prefix(Scheme.size());
    const std::size_t pathAt = std::min(text.find_first_of("/?#"), text.size());
    const std::string_view authority = text.substr(0, pathAt);
    HttpUrl url;
    const std::size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
        const auto port = readPortNumber(authority.substr(colon + 1));
        if (!port)
            return std::nullopt;
        url.port = *port;
    }
    if (!isDottedIpv4(url.host))
        return std::nullopt;
    const std::string_view path = text.substr(pathAt);
    if (!path.empty())
        url.path = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    return url;
}
