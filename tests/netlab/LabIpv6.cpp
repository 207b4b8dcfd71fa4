/*
 * Tells IPv6 text from IPv4 by its colon, and accepts only addresses and networks that lie wholly
 * inside 2001:db8::/32.
 */
#include "LabIpv6.h"

#include <asio/ip/address_v6.hpp>

#include <array>
#include <charconv>

namespace {

constexpr int DocumentationPrefixLength = 32;
constexpr int AddressLength = 128;
constexpr std::array<unsigned char, 4> DocumentationPrefix{0x20, 0x01, 0x0d, 0xb8};

} // namespace

bool isIpv6Text(const std::string& text) {
    return text.find(':') != std::string::npos;
}

bool isLabIpv6(const std::string& text) {
    const auto slash = text.find('/');
    // Text without a slash is a single address, hence /128.
    int length = AddressLength;
    if (slash != std::string::npos) {
        const char* last = text.data() + text.size();
        const auto [end, failure] = std::from_chars(text.data() + slash + 1, last, length);
        if (failure != std::errc() || end != last)
            return false;
    }
    std::error_code error;
    const auto bytes = asio::ip::make_address_v6(text.substr(0, slash), error).to_bytes();
    // A length under 32 would reach beyond the prefix: 2001:db8::/16 has the right four bytes but
    // is refused, while 2001:db8:1::10/64 passes.
    return !error && length >= DocumentationPrefixLength && length <= AddressLength &&
           std::equal(DocumentationPrefix.begin(), DocumentationPrefix.end(), bytes.begin());
}
