#pragma once

#include <asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>

// A hash of a source address keyed at random once per process, so a client that chooses its
// addresses (a network of IPv6 ones, say) cannot make them collide in the limits' tables.
class SourceHash {
public:
    SourceHash();

    std::size_t operator()(const asio::ip::address& address) const;

private:
    std::uint64_t key;
};
