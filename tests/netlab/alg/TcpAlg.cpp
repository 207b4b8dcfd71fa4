#include "TcpAlg.h"

#include "AlgLog.h"
#include "SipFraming.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>

namespace {

bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t now = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (now <= 0)
            return false;
        sent += static_cast<std::size_t>(now);
    }
    return true;
}

// A server that does not answer the connection must not hold up the whole helper for long.
void limitConnectTime(int fd) {
    const timeval limit{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

} // namespace

TcpAlg::TcpAlg(algsockets::Poller& poller, const AlgConfig& config, AlgConfig::Intercept intercept)
    : poller_(poller)
    , config_(config)
    , intercept_(intercept)
    , listener_(algsockets::listeningSocket(SOCK_STREAM, intercept.listenPort)) {
    poller_.watch(listener_, [this] { accepted(); });
}

void TcpAlg::accepted() {
    sockaddr_in client{};
    socklen_t length = sizeof client;
    const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&client), &length, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const sipalg::Endpoint inside = algsockets::endpointOf(client);
    const int upstream = algsockets::boundSocket(SOCK_STREAM, config_.wanAddress, inside.port);
    limitConnectTime(upstream);
    const sockaddr_in server = algsockets::addressOf(config_.serverAddress, intercept_.serverPort);
    if (connect(upstream, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        ::close(upstream);
        ::close(fd);
        return algLog("tcp", "out", "server not reached", 0);
    }
    const auto pair = pairs_.insert(pairs_.end(), Pair{fd, upstream, {}, {}, {}});
    pair->mapping = {inside, algsockets::localEndpoint(upstream)};
    poller_.watch(fd, [this, pair] {
        if (!carry(*pair, sipalg::Direction::Out))
            close(pair);
    });
    poller_.watch(upstream, [this, pair] {
        if (!carry(*pair, sipalg::Direction::Back))
            close(pair);
    });
}

bool TcpAlg::carry(Pair& pair, sipalg::Direction direction) {
    const bool out = direction == sipalg::Direction::Out;
    std::string& stream = out ? pair.fromClient : pair.fromServer;
    std::array<char, 16384> buffer;
    const ssize_t size = recv(out ? pair.client : pair.upstream, buffer.data(), buffer.size(), 0);
    if (size < 0)
        return false;
    if (size == 0)
        return passEnd(pair, direction);
    stream.append(buffer.data(), static_cast<std::size_t>(size));
    while (const auto message = nextSipMessage(stream)) {
        const bool rewrite = out || config_.rewriteAnswers;
        const auto passed =
            rewrite ? sipalg::rewrite(*message, pair.mapping, direction, "TCP", config_.behaviour)
                    : message;
        const char* way = out ? "out" : "back";
        if (!passed)
            return algLog("tcp", way, "dropped", message->size()), false;
        algLog("tcp", way, *passed == *message ? "unchanged" : "rewritten", message->size());
        if (!sendAll(out ? pair.upstream : pair.client, *passed))
            return false;
    }
    return stream.size() <= MaxSipHead;
}

// A side that ends its sending still reads: its end is passed on, and the pair closes once both
// sides have ended.
bool TcpAlg::passEnd(Pair& pair, sipalg::Direction direction) {
    const bool out = direction == sipalg::Direction::Out;
    poller_.forget(out ? pair.client : pair.upstream);
    shutdown(out ? pair.upstream : pair.client, SHUT_WR);
    (out ? pair.clientEnded : pair.serverEnded) = true;
    return !(pair.clientEnded && pair.serverEnded);
}

void TcpAlg::close(std::list<Pair>::iterator pair) {
    for (const int fd : {pair->client, pair->upstream}) {
        poller_.forget(fd);
        ::close(fd);
    }
    pairs_.erase(pair);
}
