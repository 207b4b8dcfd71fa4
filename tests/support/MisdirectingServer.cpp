/*
 * Serves a single connection on its own thread: it collects everything the client sends, closes
 * the connection and only then sends one datagram per complete request to the redirected port.
 * Every wait has a time limit, so the destructor's join returns even when no client comes.
 */
#include "MisdirectingServer.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"
#include "PingProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

namespace {

// Long enough for a sanitizer build's test run to connect and write; the thread ends by itself
// after it.
constexpr int AcceptWaitMs = 15000;

void sendPing(std::uint16_t port) {
    const LoopbackAddress target("127.0.0.1", port);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto ping = EncodePingRequest(PingCode);
    ::sendto(fd, ping.data(), ping.size(), 0, target.get(), target.size());
    ::close(fd);
}

} // namespace

MisdirectingServer::MisdirectingServer(Redirect redirect, Handshake handshake)
    : redirect_(std::move(redirect)) {
    listener_ =
        handshake == Handshake::FirstDropped ? held_.emplace().listener() : ListenOnLoopback(1);
    port_ = LoopbackAddress::portOf(listener_);
    // Started last, because serveOne reads redirect_, held_ and listener_ at once.
    thread_ = std::thread([this] { serveOne(); });
}

MisdirectingServer::~MisdirectingServer() {
    // Joined before the listener closes, since the thread may still be polling or accepting on it.
    thread_.join();
    // With held_ set, the listener came from it and is not closed here.
    if (!held_)
        ::close(listener_);
}

void MisdirectingServer::serveOne() {
    if (held_ && !held_->admitAfterADroppedHandshake(std::chrono::milliseconds(AcceptWaitMs)))
        return;
    pollfd waitFor{listener_, POLLIN, 0};
    if (::poll(&waitFor, 1, AcceptWaitMs) <= 0)
        return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    // A client that never closes its side must not keep this thread, and the test, waiting.
    const timeval readLimit{AcceptWaitMs / 1000, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &readLimit, sizeof readLimit);
    std::vector<std::uint8_t> stream;
    std::uint8_t chunk[64];
    ssize_t size = 0;
    // Ends when the client closes its side, on an error or at the read limit; what arrived until
    // then is still answered.
    while ((size = ::recv(connection, chunk, sizeof chunk, 0)) > 0)
        stream.insert(stream.end(), chunk, chunk + size);
    ::close(connection);
    // Steps in whole requests, so an incomplete one at the end gets no ping.
    for (std::size_t at = 0; at + PingRequestSize <= stream.size(); at += PingRequestSize)
        sendPing(redirect_(DecodePingRequest(
            std::span<const std::uint8_t, PingRequestSize>(stream.data() + at, PingRequestSize))));
}
