#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Where one SIP message ends in the bytes of a stream: after its header block (a blank line,
// CRLF or bare LF) and as many bytes of body as its Content-Length says (none without one).

struct SipFrame {
    enum class Kind {
        Complete,      // the first `size` bytes are one message
        NeedMoreBytes, // a message so far, not yet complete
        Invalid,       // no bytes that follow can make these a message (`problem` says why)
    };
    Kind kind = Kind::NeedMoreBytes;
    std::size_t size = 0;
    std::string problem;
};

SipFrame frameSipMessage(std::string_view bytes, std::size_t maxSize);

// Where the header block of `bytes` ends, after its blank line; none before it is complete.
std::optional<std::size_t> sipHeadEnd(std::string_view bytes);

// The Content-Length a header block gives (full or compact name), if any; nullopt too for one
// that is not a number below 10^8, or given twice with different values: see `valid`.
struct SipContentLength {
    bool valid = true;
    std::optional<std::size_t> value;
};
SipContentLength sipContentLength(std::string_view head);
