/*
 * Serves one loopback connection on a background thread and hands its record to the test. The
 * thread runs serve: acceptOne waits for a client, follow plays the script through readUntil, and
 * the finished session is published under the mutex, where waitForSession picks it up. The mutex
 * guards stopping_ and session_; held_ needs none, because the destructor reads it only after
 * joining.
 */
#include "ScriptedPeer.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {

// How often the peer's thread looks whether it should stop while it waits.
constexpr int PollMs = 20;
// A client that neither writes nor closes within this time leaves its session unfinished.
constexpr std::chrono::seconds SessionLimit{10};

void resetAndClose(int connection) {
    // Lingering switched on with a time of 0 makes close send a reset instead of an orderly end.
    const linger abortive{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(connection);
}

} // namespace

ScriptedPeer::ScriptedPeer(Script script, std::vector<std::uint8_t> reply, std::size_t replyAfter)
    : script_(script)
    , reply_(std::move(reply))
    , replyAfter_(replyAfter) {
    listener_ = ListenOnLoopback(4);
    port_ = LoopbackAddress::portOf(listener_);
    // Started last: serve polls listener_, which must be set by then.
    thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    thread_.join();
    if (held_ >= 0)
        ::close(held_);
    ::close(listener_);
}

std::optional<ScriptedPeer::Session>
ScriptedPeer::waitForSession(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so a session that finished earlier is returned at
    // once.
    finished_.wait_for(lock, timeout, [this] { return session_.has_value(); });
    return session_;
}

void ScriptedPeer::serve() {
    const int connection = acceptOne();
    if (connection < 0)
        return;
    Session session = follow(connection);
    const std::lock_guard lock(mutex_);
    session_ = std::move(session);
    finished_.notify_all();
}

int ScriptedPeer::acceptOne() {
    while (true) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return -1;
        }
        pollfd waitFor{listener_, POLLIN, 0};
        if (::poll(&waitFor, 1, PollMs) > 0)
            return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
}

ScriptedPeer::Session ScriptedPeer::follow(int connection) {
    Session session;
    if (script_ == Script::ResetAfterAPause) {
        std::this_thread::sleep_for(ResetPause);
        resetAndClose(connection);
        return session;
    }
    const auto deadline = std::chrono::steady_clock::now() + SessionLimit;
    bool open = true;
    if (script_ == Script::WriteBack || script_ == Script::WriteBackAndHold) {
        // With a replyAfter of 0 this reads nothing and the reply goes out at once.
        open = readUntil(connection, session, replyAfter_, deadline);
        if (open)
            ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    }
    if (open)
        readUntil(connection, session, SIZE_MAX, deadline);
    // Even after the client has closed, this side stays open until the destructor closes it.
    if (script_ == Script::WriteBackAndHold)
        held_ = connection;
    else
        ::close(connection);
    return session;
}

bool ScriptedPeer::readUntil(int connection, Session& session, std::size_t size,
                             std::chrono::steady_clock::time_point deadline) {
    while (session.bytes.size() < size && std::chrono::steady_clock::now() < deadline) {
        pollfd waitFor{connection, POLLIN, 0};
        if (::poll(&waitFor, 1, PollMs) <= 0)
            continue;
        std::uint8_t chunk[512];
        // Never takes bytes past `size`: for 600 the first read asks for 512, and once those have
        // come the next asks for 88.
        const std::size_t wanted = std::min(sizeof chunk, size - session.bytes.size());
        const ssize_t got = ::recv(connection, chunk, wanted, 0);
        if (got <= 0) {
            // 0 is the client's orderly close; a negative result, such as after a reset, leaves
            // endOfStream false.
            session.endOfStream = got == 0;
            return false;
        }
        session.bytes.insert(session.bytes.end(), chunk, chunk + got);
    }
    return true;
}
