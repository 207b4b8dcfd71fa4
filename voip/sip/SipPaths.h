#pragma once

#include "CheckSocket.h"
#include "SipCheck.h"

#include <string>

// What one path needs to send its requests.
struct SipPathPlan {
    SipTransport transport = SipTransport::Udp;
    std::uint16_t localPort = 0;
    sockaddr_in echo{};
    std::string localAddress;
    std::string token;
    std::string unique; // the check's and the path's own: no two requests share a branch
};

inline constexpr SipRequestKind SipRequestKinds[] = {SipRequestKind::Register,
                                                     SipRequestKind::Invite, SipRequestKind::Large};

// Sends every request of the path and compares what the echo saw. Over UDP the requests go
// from one socket, each sent again at SIP's timer T1 doubling until the answer timeout; over
// TCP each goes on a connection of its own, closed for sending once written, so the echo
// answers whatever arrived even when its Content-Length says otherwise.
SipPath runUdpPath(const SipPathPlan& plan, const SipCheckSettings& settings,
                   const std::atomic<bool>& cancel);
SipPath runTcpPath(const SipPathPlan& plan, const SipCheckSettings& settings,
                   const std::atomic<bool>& cancel);
