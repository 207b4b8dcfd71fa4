#pragma once

#include <asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>

// A block of IP addresses written as ADDRESS/PREFIX: "10.0.0.0/8", "127.0.0.2/32", "::1/128".
// IPv4-mapped IPv6 addresses (a v4 peer on a dual-stack listener) count as the IPv4 address they
// carry, in a range and in an address tested against it; so "10.0.0.0/8" holds ::ffff:10.1.2.3,
// and a range of other IPv6 addresses holds IPv6 peers only.
class AddressRange {
public:
    // Gives nothing, and says why in `why`, for a text that is no such range, or one with bits
    // set after its prefix (a mistyped range could trust more or fewer peers than meant).
    static std::optional<AddressRange> parse(std::string_view text, std::string& why);

    bool contains(const asio::ip::address& address) const;
    // True for 0.0.0.0/0, ::ffff:0.0.0.0/96 (the same) and ::/0: every address of a family.
    bool holdsAWholeFamily() const { return prefixLength == 0; }
    // As ADDRESS/PREFIX, a mapped range as the IPv4 range it is.
    std::string text() const { return network.to_string() + "/" + std::to_string(prefixLength); }

private:
    AddressRange(const asio::ip::address& network, unsigned prefixLength);

    asio::ip::address network;
    unsigned prefixLength;
};
