#pragma once

#include "SipCheck.h"

#include <cstdint>
#include <string>

// The requests the check sends: what a phone behind a router sends, with this machine's own LAN
// address wherever a phone puts its address (Request-URI, Via, From, To, Contact, SDP o=, c=
// and m=), so that an ALG finds what it looks for.
struct SipRequestFields {
    SipRequestKind kind = SipRequestKind::Register;
    SipTransport transport = SipTransport::Udp;
    std::string localAddress;
    std::uint16_t localPort = 0;
    std::string token;
    unsigned sequence = 1; // the CSeq number, which tells its answer from others
    std::string unique;    // makes Call-ID, tags and branch the request's own
};

// The request, filled with a padding header until the echo's answer fits in no more bytes than
// the request (and, for Large, to more than LargeSipRequestSize bytes).
std::string sipRequest(const SipRequestFields& fields);
