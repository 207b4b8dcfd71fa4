#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One SIP message, decoded by libre's parser: the start line, the headers in wire order, the
// body. The decoding copies, so nothing of libre's outlives the call.

enum class SipHeaderId { Via, From, To, CallId, CSeq, Contact, ContentType, ContentLength, Other };

struct SipHeader {
    SipHeaderId id = SipHeaderId::Other;
    std::string name; // as written, full or compact
    std::string value;
};

struct SipMessage {
    bool isRequest = false;
    std::string method; // requests
    int status = 0;     // responses
    std::string reason; // responses
    std::vector<SipHeader> headers;
    std::string body; // everything after the header block

    const SipHeader* first(SipHeaderId id) const;
    // The first header of that name, compared without case.
    const SipHeader* named(std::string_view name) const;
};

// `bytes` is one whole message (see SipFraming.h); nullopt for one libre cannot read.
std::optional<SipMessage> decodeSipMessage(std::string_view bytes);
