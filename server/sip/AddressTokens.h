#pragma once

#include <asio/ip/address.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The tokens that let the SIP echo answer over UDP: a keyed MAC (HMAC-SHA-256, OpenSSL's) of the
// address a TCP connection came from and an expiry time, so checking one takes no state and any
// server holding the same key accepts the tokens of the others. Expiry is wall-clock time, which
// servers that share a key keep in step anyway. Safe to use from any thread.
class AddressTokens {
public:
    using Key = std::array<std::uint8_t, 32>;
    using Clock = std::chrono::system_clock;

    static Key randomKey();
    // The key from the bytes of a file an operator made (at least 16, say 32 random bytes), the
    // same file on every server that should accept the others' tokens; on failure, why.
    static std::optional<Key> keyFromFile(const std::string& path, std::string& failure);

    AddressTokens(const Key& key, std::chrono::seconds lifetime);

    // A token for `address`, valid from `now` for the lifetime.
    std::string issue(const asio::ip::address& address, Clock::time_point now) const;
    // True for a token this key issued to `address` that has not expired by `now`.
    bool holds(std::string_view token, const asio::ip::address& address,
               Clock::time_point now) const;

private:
    using Mac = std::array<std::uint8_t, 16>;
    Mac macOf(std::uint32_t expiry, const asio::ip::address& address) const;

    Key key;
    std::chrono::seconds lifetime;
};
