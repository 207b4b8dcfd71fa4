#pragma once

#include "Descriptor.h"

#include <chrono>
#include <cstdint>
#include <vector>

// A TCP listener on 127.0.0.1 whose queue of connections waiting to be accepted is full, filled
// with connections of its own: the system drops a client's handshake there instead of completing
// it, and the client's system tries again later (after a second, then ever longer), as with a
// server too busy to take connections.
class FullAcceptQueue {
public:
    // Throws std::system_error when the system refuses the listener or a connection to it.
    FullAcceptQueue();

    std::uint16_t port() const { return port_; }
    // The listener, for a server that accepts from it once room is made.
    int listener() const { return listener_.get(); }

    // Waits until a client's handshake has been dropped; false when no client tried within
    // `limit`.
    bool waitForADroppedHandshake(std::chrono::milliseconds limit) const;
    // The same, then makes room: takes its own connections off the queue, so the client's next
    // try completes.
    bool admitAfterADroppedHandshake(std::chrono::milliseconds limit);

private:
    Descriptor listener_;
    std::uint16_t port_ = 0;
    std::vector<Descriptor> own_; // the client sides of the connections that fill the queue
};
