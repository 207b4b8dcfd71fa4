/*
 * Plays the server's side of one TCP conversation and records what the client sent. The
 * ScriptedTcpPeer accepts a single connection on its own thread and hands it to follow(), which
 * carries out the script and then stores the session under the mutex. waitForSession() sleeps on
 * the condition variable until that result exists and returns a copy, so it can be called again.
 */
#include "ScriptedPeer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <thread>

namespace {

// How often a read looks again for bytes while it waits.
constexpr int PollMs = 20;
// A client that neither writes nor closes within this time leaves its session unfinished.
constexpr std::chrono::seconds SessionLimit{10};

void resetAndClose(ScriptedTcpPeer::Connection& connection) {
    // Lingering for zero seconds makes the close send a reset instead of the normal end-of-stream.
    const linger abortive{1, 0};
    ::setsockopt(connection.fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    connection.close();
}

// Reads into `session` until it holds `size` bytes, the client closes or the session's time is
// up; false once the connection has ended.
bool readUntil(int connection, ScriptedPeer::Session& session, std::size_t size,
               std::chrono::steady_clock::time_point deadline) {
    while (session.bytes.size() < size && std::chrono::steady_clock::now() < deadline) {
        pollfd waitFor{connection, POLLIN, 0};
        if (::poll(&waitFor, 1, PollMs) <= 0)
            continue;
        std::uint8_t chunk[512];
        // Never takes more than was asked for: with `size` 20 and 12 bytes held it requests 8, and
        // later bytes stay in the socket for the next call.
        const std::size_t wanted = std::min(sizeof chunk, size - session.bytes.size());
        const ssize_t got = ::recv(connection, chunk, wanted, 0);
        if (got <= 0) {
            session.endOfStream = got == 0;
            return false;
        }
        session.bytes.insert(session.bytes.end(), chunk, chunk + got);
    }
    return true;
}

} // namespace

// `peer_` is the last member, so its thread starts once the fields follow() uses exist and is
// joined before they go.
ScriptedPeer::ScriptedPeer(Script script, std::vector<std::uint8_t> reply, std::size_t replyAfter)
    : script_(script)
    , reply_(std::move(reply))
    , replyAfter_(replyAfter)
    , peer_([this](ScriptedTcpPeer::Connection& connection) { follow(connection); }, {.backlog = 4},
            {.connections = 1}) {}

std::optional<ScriptedPeer::Session>
ScriptedPeer::waitForSession(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, timeout, [this] { return session_.has_value(); });
    return session_;
}

void ScriptedPeer::follow(ScriptedTcpPeer::Connection& connection) {
    Session session;
    if (script_ == Script::ResetAfterAPause) {
        std::this_thread::sleep_for(ResetPause);
        resetAndClose(connection);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + SessionLimit;
        bool open = true;
        if (script_ == Script::WriteBack || script_ == Script::WriteBackAndHold) {
            // With `replyAfter_` 0 this returns at once and the reply goes out before anything is
            // read.
            open = readUntil(connection.fd(), session, replyAfter_, deadline);
            if (open)
                ::send(connection.fd(), reply_.data(), reply_.size(), MSG_NOSIGNAL);
        }
        // SIZE_MAX is out of reach, so only the client's close, an error or the deadline ends this
        // read.
        if (open)
            readUntil(connection.fd(), session, SIZE_MAX, deadline);
        if (script_ == Script::WriteBackAndHold)
            connection.hold();
        else
            connection.close();
    }
    const std::lock_guard lock(mutex_);
    session_ = std::move(session);
    finished_.notify_all();
}
