/*
 * Collects bytes in a buffer kept between calls and decodes each full one: 3 pending plus 6 new
 * give 2 ports, 1 left.
 */
#include "RequestReader.h"

std::vector<std::int32_t> RequestReader::feed(std::span<const std::uint8_t> bytes) {
    std::vector<std::int32_t> ports;
    ports.reserve((pendingSize + bytes.size()) / PingRequestSize);
    for (const std::uint8_t byte : bytes) {
        pending[pendingSize++] = byte;
        if (pendingSize == PingRequestSize) {
            ports.push_back(DecodePingRequest(pending));
            pendingSize = 0;
        }
    }
    return ports;
}
