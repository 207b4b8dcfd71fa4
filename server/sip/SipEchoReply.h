#pragma once

#include <asio/ip/address.hpp>

#include <chrono>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// What the SIP echo answers, worked out from bytes alone (no socket), so the fuzzers can drive
// it. Any SIP request is echoed: a 200 whose body records the request's bytes exactly as they
// arrived, with the transaction's headers copied so a SIP client takes it as its answer.

struct SipEchoSource {
    std::string_view transport; // "udp" or "tcp"
    asio::ip::address address;
    std::uint16_t port = 0;
};

struct SipEchoReply {
    enum class Kind {
        Echoed,        // `answer` holds the echo
        Unproven,      // UDP without a token valid for the source: nothing is sent
        NotARequest,   // not a SIP request libre can read: nothing, or a bare 400 on TCP
        DoesNotFit,    // UDP, the echo would be larger than the request: a short 400 or nothing
        NoAnswerDue,   // an ACK, which SIP never answers
        NeedMoreBytes, // TCP, a message so far
    };
    Kind kind = Kind::NotARequest;
    std::string answer;       // empty: send nothing
    std::size_t consumed = 0; // TCP: the bytes of the stream the message took
};

// Whether a token is valid for the datagram's source.
using TokenCheck = std::function<bool(std::string_view token)>;

// One datagram, answered only when it carries a token for its source, and with no more bytes
// than it holds. Its bytes are echoed as they came, whatever its Content-Length says: a length
// that no longer matches the body is what the check looks for.
SipEchoReply replyToDatagram(std::string_view datagram, const SipEchoSource& source,
                             const TokenCheck& proven);

// For a proven source over its rate: a 503 with the seconds to wait, the transaction's headers
// copied when `request` is one, and never more bytes than `request`'s on UDP (`maxSize`); empty
// when it does not fit.
std::string busyAnswer(std::string_view request, std::chrono::seconds retryAfter,
                       std::size_t maxSize);

// The first message of what a TCP stream has brought so far (framed by its Content-Length);
// at the stream's end (`ended`), whatever is left is echoed as it came.
SipEchoReply replyToStream(std::string_view buffered, const SipEchoSource& source, bool ended);
