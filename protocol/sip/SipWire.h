#pragma once

#include <cstddef>
#include <string_view>

// What the test server's SIP echo and the check that asks it agree on, besides SIP itself.
//
// A request carries the token the server handed out (see AddressToken.h) in a header of its
// own, which nothing on the way has a reason to touch: it holds no address. The echo answers
// with a response whose body, of its own content type, is the base64 text of a zlib stream of
//
//     PT-ECHO 1 <udp|tcp> <address> <port>\n<the bytes that arrived>
//
// the version, the transport, and where the request came from as the echo saw it. Compressed,
// an echo of a request fits in no more bytes than the request if the request is padded (a
// header of repeated characters, which compress to nothing); base64, it holds no text an ALG
// could take for an address and rewrite on the way back.

inline constexpr std::string_view SipTokenHeader = "X-PT-Token";
inline constexpr std::string_view SipPaddingHeader = "X-PT-Padding";
inline constexpr std::string_view SipEchoContentType = "application/x-pt-sip-echo";

// The most bytes of one SIP message the echo reads, and the check accepts as an answer.
inline constexpr std::size_t MaxSipMessageSize = 8'192;
