#pragma once

#include "EncodedLine.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A client that wants the server to answer it over UDP (the SIP echo) first proves its address:
// it asks, on a TCP connection, with a 4-byte question, and the server writes one ASCII line
// back before it closes the connection:
//
//     PT-TOKEN <token>\n
//
// The token is bound to the address the server saw the connection come from (the client a
// trusted balancer's PROXY header names) and expires a few minutes later; it is lower-case hex,
// opaque to the client. Like the question for the seen address, this one reads as no port
// (negative, its low 16 bits 0), so a server that does not know it answers nothing for it; its
// third byte is the version, its fourth says which question it is. Fields after the token are
// ignored, so later servers may add some.

// The bytes 00 00 01 A6 as a request reads them: version 1.
inline constexpr std::int32_t AddressTokenQuestion = static_cast<std::int32_t>(0xA6010000U);

inline constexpr std::size_t MaxAddressTokenLength = 48;

struct AddressTokenVerdict {
    enum class Kind {
        Token,         // a complete line; `token` holds the token
        NotAToken,     // no bytes that follow can make these such a line
        NeedMoreBytes, // such a line so far, not yet complete
    };
    Kind kind;
    std::string token;

    friend bool operator==(const AddressTokenVerdict&, const AddressTokenVerdict&) = default;
};

// Judges the bytes received so far from the start of the connection; decided by
// EncodedLine::Capacity bytes at the latest.
AddressTokenVerdict readAddressToken(std::span<const std::uint8_t> received);

// The line for a token; built in place.
EncodedLine encodeAddressToken(std::string_view token);

bool isAddressTokenCharacter(char c);
