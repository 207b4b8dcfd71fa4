/*
 * Shifts a 32-bit value into four bytes and back, so the result does not depend on the byte order
 * of the machine. Both readers share one helper and differ in who vouches for the length.
 */
#include "PingProtocol.h"

#include "PlatformErrors.h"

namespace {

std::int32_t readLittleEndian(std::span<const std::uint8_t, PingRequestSize> bytes) {
    // Assemble unsigned, then convert: two's complement, so 0xFFFFFFFF becomes -1.
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::array<std::uint8_t, PingRequestSize> EncodePingRequest(std::int32_t port) {
    // Port 8080 is 0x1F90 and becomes the bytes 0x90, 0x1F, 0, 0.
    const auto value = static_cast<std::uint32_t>(port);
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::int32_t DecodePingRequest(std::span<const std::uint8_t, PingRequestSize> request) {
    return readLittleEndian(request);
}

std::int32_t ReadPingCode(std::span<const std::uint8_t> datagram) {
    // This must come first: first() on a shorter span is undefined behaviour.
    if (datagram.size() < PingRequestSize) {
        throw EReadError("Stream read error");
    }
    return readLittleEndian(datagram.first<PingRequestSize>());
}
