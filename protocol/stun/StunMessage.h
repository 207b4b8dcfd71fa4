#pragma once

#include <re.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// libre's objects are reference counted; these hold one reference each.
struct LibreRelease {
    void operator()(void* object) const { mem_deref(object); }
};
using StunMessagePtr = std::unique_ptr<stun_msg, LibreRelease>;
using MbufPtr = std::unique_ptr<mbuf, LibreRelease>;

struct DecodedStun {
    StunMessagePtr message;
    // Comprehension-required attributes libre does not know (at most 8 are kept).
    stun_unknown_attr unknown{};
};

// The message in `bytes`, or none when they are not one whole STUN message.
DecodedStun decodeStun(std::span<const std::uint8_t> bytes);

// The bytes libre wrote into `buffer`.
std::vector<std::uint8_t> bytesOf(const mbuf& buffer);

// libre's address from a socket address.
sa toLibreAddress(const sockaddr* address);
