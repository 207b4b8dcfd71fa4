/*
 * Runs a TCP listener on a background thread and calls the script for one connection at a time.
 * Both constructors start serve(), which takes connections from acceptOne() until the count, the
 * deadline or the destructor ends it. The atomics are what the thread shares with its owner while
 * it runs.
 */
#include "ScriptedTcpPeer.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"

#include <poll.h>
#include <sys/socket.h>

namespace {

// How often the peer's thread looks whether it is to stop while it waits for a connection.
constexpr int StopCheckMs = 20;

} // namespace

// `thread_` is declared last, so the listener and the flags are ready before serve() runs.
ScriptedTcpPeer::ScriptedTcpPeer(Script script, Listening listening, Accepting accepting)
    : script_(std::move(script))
    , owned_(ListenOnLoopback(listening.backlog, listening.address))
    , listener_(owned_.get())
    , port_(LoopbackAddress::portOf(listener_))
    , thread_([this, accepting] { serve({}, accepting); }) {}

ScriptedTcpPeer::ScriptedTcpPeer(int listener, std::function<bool()> ready, Script script,
                                 Accepting accepting)
    : script_(std::move(script))
    , listener_(listener)
    , port_(LoopbackAddress::portOf(listener_))
    , thread_([this, ready = std::move(ready), accepting] { serve(ready, accepting); }) {}

ScriptedTcpPeer::~ScriptedTcpPeer() {
    // Set before the join, or acceptOne() could wait forever; it looks at the flag at least every
    // StopCheckMs.
    stopping_ = true;
    thread_.join();
}

void ScriptedTcpPeer::serve(const std::function<bool()>& ready, Accepting accepting) {
    // An empty `ready` means there is nothing to wait for.
    if (ready && !ready())
        return;
    // One deadline covers all the connections; it does not start afresh after each.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (accepting.within)
        deadline = std::chrono::steady_clock::now() + *accepting.within;
    for (int taken = 0; taken < accepting.connections; ++taken) {
        Descriptor fd = acceptOne(deadline);
        if (!fd)
            return;
        ++accepted_;
        Connection connection(*this, std::move(fd));
        script_(connection);
        // Moving the descriptor out keeps it open when `connection` goes out of scope at the end
        // of this turn.
        if (connection.held_)
            held_.push_back(std::move(connection.fd_));
    }
}

// Waits for the next connection until the peer is to stop or `deadline` has passed; none then.
Descriptor
ScriptedTcpPeer::acceptOne(std::optional<std::chrono::steady_clock::time_point> deadline) {
    while (!stopping_ && (!deadline || std::chrono::steady_clock::now() < *deadline)) {
        pollfd waitFor{listener_, POLLIN, 0};
        if (::poll(&waitFor, 1, StopCheckMs) <= 0)
            continue;
        // A failed accept is not the end: the loop goes back to waiting.
        Descriptor connection(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection)
            return connection;
    }
    return {};
}
