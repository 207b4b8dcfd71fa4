/*
 * Cuts addresses to a network prefix and prints the result. The address family picks the length,
 * which is capped at the family's width first, so that the subtraction in the IPv4 cut cannot
 * wrap.
 */
#include "SourcePrefix.h"

#include <algorithm>

namespace {

constexpr unsigned V4Bits = 32;
constexpr unsigned V6Bits = 128;

asio::ip::address_v4 cut(const asio::ip::address_v4& address, unsigned length) {
    // Shifting in 64 bits keeps length 0 defined, as that shifts by 32; length 24 clears the low 8
    // bits.
    const std::uint64_t keep = ~((std::uint64_t{1} << (V4Bits - length)) - 1);
    return asio::ip::address_v4(static_cast<std::uint32_t>(address.to_uint() & keep));
}

asio::ip::address_v6 cut(const asio::ip::address_v6& address, unsigned length) {
    auto bytes = address.to_bytes();
    for (unsigned i = 0; i < bytes.size(); ++i) {
        // Signed, as 8 * i can pass the length: for 60, byte 7 keeps 4 bits (mask 0xF0) and byte 8
        // none.
        const unsigned kept = std::clamp(static_cast<int>(length) - static_cast<int>(8 * i), 0, 8);
        bytes[i] &= static_cast<unsigned char>(0xFF00u >> kept);
    }
    return asio::ip::address_v6(bytes);
}

} // namespace

SourcePrefix sourcePrefixOf(const asio::ip::address& address, unsigned v4Length,
                            unsigned v6Length) {
    if (address.is_v4()) {
        const unsigned length = std::min(v4Length, V4Bits);
        return {cut(address.to_v4(), length), length};
    }
    const unsigned length = std::min(v6Length, V6Bits);
    return {cut(address.to_v6(), length), length};
}

std::string describe(const SourcePrefix& prefix) {
    const unsigned whole = prefix.network.is_v4() ? V4Bits : V6Bits;
    std::string text = prefix.network.to_string();
    if (prefix.length < whole) {
        text += "/" + std::to_string(prefix.length);
    }
    return text;
}
