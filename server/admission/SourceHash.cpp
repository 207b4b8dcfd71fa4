#include "SourceHash.h"

#include <array>
#include <cstring>
#include <random>

namespace {

// The finaliser of MurmurHash3: every input bit moves about half of the output bits.
std::uint64_t mix(std::uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

std::uint64_t randomKey() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// One key for the whole process: every table of sources spreads them the same way.
std::uint64_t processKey() {
    static const std::uint64_t key = randomKey();
    return key;
}

} // namespace

SourceHash::SourceHash()
    : key(processKey()) {}

std::size_t SourceHash::operator()(const asio::ip::address& address) const {
    if (address.is_v4()) {
        return mix(key ^ address.to_v4().to_uint());
    }
    const auto v6 = address.to_v6();
    const auto bytes = v6.to_bytes();
    std::array<std::uint64_t, 2> halves{};
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    // Told apart from an IPv4 address whose value matches a half.
    return mix(mix(mix(key ^ halves[0]) ^ halves[1]) ^ v6.scope_id());
}
