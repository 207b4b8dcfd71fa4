#pragma once

#include "EncodedLine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A client that wants to know which address the test server saw its connection come from asks,
// after its ping requests, with a 4-byte question; the server then writes one ASCII line back
// before it closes the connection:
//
//     PT-SEEN <address>\n
//
// The question reads as no port (negative, and its low 16 bits are 0), so a server that does not
// know it pings nothing for it; its third byte is the version of the question. A client that does
// not ask gets no byte back from a served connection. Fields after the address are ignored, so
// later servers may add some.

// The bytes 00 00 01 A5 as a request reads them: version 1.
inline constexpr std::int32_t SeenAddressQuestion = static_cast<std::int32_t>(0xA5010000U);

inline constexpr std::size_t MaxSeenAddressSize = EncodedLine::Capacity;

struct SeenAddressVerdict {
    enum class Kind {
        Seen,          // a complete line; `address` holds its address as written
        NotSeen,       // no bytes that follow can make these such a line
        NeedMoreBytes, // such a line so far, not yet complete
    };
    Kind kind;
    std::string address;

    friend bool operator==(const SeenAddressVerdict&, const SeenAddressVerdict&) = default;
};

// Judges the bytes received so far from the start of the connection; decided by
// MaxSeenAddressSize bytes at the latest.
SeenAddressVerdict readSeenAddress(std::span<const std::uint8_t> received);

using EncodedSeenAddress = EncodedLine;

// The line for an address in text (an IPv4 or IPv6 address); built in place.
EncodedSeenAddress encodeSeenAddress(std::string_view address);
