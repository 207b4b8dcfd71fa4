// Feeds arbitrary text to the strict readers of a router's fields and URLs and checks each against
// what it promises: a port is the whole text in decimal digits, 1 to 65535; an address is the whole
// text in dotted decimal; a boolean is one of six words; and a URL taken names a dotted IPv4 host,
// a port, and a path of plain characters that starts with a slash, and reads back the same when
// written out again.
#include "HttpUrl.h"
#include "RouterFields.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool holds, const char* why) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

void checkPort(std::string_view text) {
    const auto port = readPortNumber(text);
    if (!port)
        return;
    check(allDigits(text), "a port from more than decimal digits");
    check(*port != 0, "port 0 taken");
    const std::string written = std::to_string(*port);
    check(text.ends_with(written) && text.find_first_not_of('0') == text.size() - written.size(),
          "a port read differs from its digits");
}

// Four numbers 0 to 255 in decimal, without leading zeros, joined by dots: the whole text.
bool isDottedQuad(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (!text.starts_with('.'))
                return false;
            text.remove_prefix(1);
        }
        const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
        const std::string_view number = text.substr(0, digits);
        if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == '0') ||
            std::stoi(std::string(number)) > 255)
            return false;
        text.remove_prefix(digits);
    }
    return text.empty();
}

void checkAddress(std::string_view text) {
    check(isDottedIpv4(text) == isDottedQuad(text), "an address read differs from dotted decimal");
}

void checkBoolean(std::string_view text) {
    const auto value = readUpnpBoolean(text);
    const bool yes = text == "1" || text == "true" || text == "yes";
    const bool no = text == "0" || text == "false" || text == "no";
    check(value.has_value() == (yes || no), "a boolean from another word");
    check(!value || *value == yes, "a boolean read the wrong way");
}

void checkUrl(std::string_view text) {
    const auto url = readHttpUrl(text);
    if (!url)
        return;
    check(text.starts_with("http://" + url->host), "a URL's host is not what it names");
    check(isDottedQuad(url->host), "a URL's host is no dotted IPv4 address");
    check(url->port != 0, "a URL with port 0");
    check(url->path.starts_with('/'), "a URL's path does not start with a slash");
    check(std::ranges::all_of(url->path, [](char c) { return c > ' ' && c < 0x7f; }),
          "a URL's path could break its request line");
    const std::string written = "http://" + url->host + ":" + std::to_string(url->port) + url->path;
    const auto again = readHttpUrl(written);
    check(again && again->host == url->host && again->port == url->port && again->path == url->path,
          "a URL written out again reads differently");
}

// An IPv6 firewall's URL: a host taken is IPv6 text, and the URL reads back the same when written
// out as a request names it.
void checkIpv6Url(std::string_view text) {
    const auto url = readHttpUrl(text, HostFamily::Ipv6);
    if (!url)
        return;
    check(isIpv6Text(url->host) && !isDottedIpv4(url->host), "a URL's host is no IPv6 address");
    check(url->port != 0 && url->path.starts_with('/'), "a URL without port or path");
    const std::string written = "http://" + hostHeader(*url) + url->path;
    const auto again = readHttpUrl(written, HostFamily::Ipv6);
    check(again && again->host == url->host && again->port == url->port && again->path == url->path,
          "an IPv6 URL written out again reads differently");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkPort(text);
    checkAddress(text);
    checkBoolean(text);
    checkUrl(text);
    checkIpv6Url(text);
    return 0;
}
