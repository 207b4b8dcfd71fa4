#pragma once

#include "NatCheck.h"
#include "StunRequest.h"
#include "UdpSocket.h"

#include <atomic>
#include <chrono>

// RFC 5780's tests, each on its own sockets, each throwing NatCheckFailure when it cannot tell.
struct BehaviourTestContext {
    sa server;
    // The server's first answer to the socket under test: its mapped address and the server's
    // second address and port.
    StunReply first;
    std::chrono::milliseconds timeout;
    const std::atomic<bool>& cancel;
};

// Whether the socket under test keeps its outside address and port when it sends to the
// server's second address, and then to its second address and port.
NatBehaviour measureMapping(const UdpSocket& underTest, const BehaviourTestContext& context);

// Whether answers reach a fresh socket from the second address and port, or from the second
// port only, after it sent to the server's first address alone. `local` is the address to bind.
NatBehaviour measureFiltering(const sa& local, const BehaviourTestContext& context);

// Whether a datagram sent to the socket under test's outside address from inside arrives.
bool measureHairpinning(const UdpSocket& underTest, const sa& local,
                        const BehaviourTestContext& context);
