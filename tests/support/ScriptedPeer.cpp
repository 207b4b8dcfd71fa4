#include "ScriptedPeer.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How often the peer's thread looks whether it should stop while it waits.
constexpr int PollMs = 20;
// A client that neither writes nor closes within this time leaves its session unfinished.
constexpr std::chrono::seconds SessionLimit{10};

void resetAndClose(int connection) {
    const linger abortive{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(connection);
}

} // namespace

ScriptedPeer::ScriptedPeer(Script script, std::vector<std::uint8_t> reply)
    : script_(script)
    , reply_(std::move(reply)) {
    listener_ = ListenOnLoopback(4);
    port_ = LoopbackAddress::portOf(listener_);
    thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    thread_.join();
    ::close(listener_);
}

std::optional<ScriptedPeer::Session>
ScriptedPeer::waitForSession(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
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
    if (script_ == Script::ResetOnAccept) {
        resetAndClose(connection);
        return session;
    }
    if (script_ == Script::WriteBack)
        ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    const auto deadline = std::chrono::steady_clock::now() + SessionLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waitFor{connection, POLLIN, 0};
        if (::poll(&waitFor, 1, PollMs) <= 0)
            continue;
        std::uint8_t chunk[512];
        const ssize_t size = ::recv(connection, chunk, sizeof chunk, 0);
        if (size <= 0) {
            session.endOfStream = size == 0;
            break;
        }
        session.bytes.insert(session.bytes.end(), chunk, chunk + size);
    }
    ::close(connection);
    return session;
}
