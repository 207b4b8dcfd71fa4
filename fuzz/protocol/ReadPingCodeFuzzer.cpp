// Feeds arbitrary datagrams to ReadPingCode: a datagram shorter than 4 bytes must fail with
// EReadError; a longer one must give its first 4 bytes, little-endian, whatever follows them.
#include "PingProtocol.h"
#include "PlatformErrors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

// Aborting is what makes libFuzzer report the input as a crash and keep it.
void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    if (size < PingRequestSize) {
        try {
            ReadPingCode(datagram);
        } catch (const EReadError&) {
            return 0;
        }
        // Reached only when nothing was thrown; an exception of another type leaves the function
        // and also ends the run.
        fail("a datagram shorter than 4 bytes gave a value");
    }
    const std::int32_t code = ReadPingCode(datagram);
    // Summed as unsigned, since shifting a byte of 0x80 or more by 24 would not fit a signed int.
    // AB 3B 01 00 gives 0x00013BAB.
    const std::int32_t expected = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(data[0]) + (static_cast<std::uint32_t>(data[1]) << 8) +
        (static_cast<std::uint32_t>(data[2]) << 16) + (static_cast<std::uint32_t>(data[3]) << 24));
    if (code != expected) {
        fail("the value is not the first 4 bytes, little-endian");
    }
    if (ReadPingCode(datagram.first(PingRequestSize)) != code) {
        fail("bytes after the first 4 changed the value");
    }
    const auto encoded = EncodePingRequest(code);
    if (std::memcmp(encoded.data(), data, PingRequestSize) != 0) {
        fail("encoding the value does not give the bytes back");
    }
    // Fails in both directions: the code without the bytes, or the bytes without the code. memcmp
    // goes by length, so the zero byte is compared too.
    if ((code == PingCode) != (std::memcmp(data, "\xAB\x3B\x01\x00", PingRequestSize) == 0)) {
        fail("the PING code and the bytes AB 3B 01 00 disagree");
    }
    return 0;
}
