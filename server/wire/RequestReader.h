#pragma once

#include "PingProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Cuts a TCP byte stream into 4-byte ping requests, however the bytes arrive split into reads.
// Bytes of an unfinished request are kept until the rest arrives.
class RequestReader {
public:
    // The ports of the requests completed by these bytes, in stream order.
    std::vector<std::int32_t> feed(std::span<const std::uint8_t> bytes);

    // Bytes of a request not yet complete (0 to 3); at end-of-stream they are dropped.
    std::size_t pendingBytes() const { return pendingSize; }

private:
    std::array<std::uint8_t, PingRequestSize> pending{};
    std::size_t pendingSize = 0;
};
