#include "MisdirectingServer.h"

#include "LoopbackAddress.h"
#include "PingProtocol.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <vector>

namespace {

// Long enough for a sanitizer build's test run to connect and write; the peer's thread ends by
// itself after it.
constexpr std::chrono::milliseconds AcceptWait{15000};

void sendPing(std::uint16_t port) {
    const LoopbackAddress target("127.0.0.1", port);
    const Descriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const auto ping = EncodePingRequest(PingCode);
    ::sendto(fd.get(), ping.data(), ping.size(), 0, target.get(), target.size());
}

// Reads the connection to its end, then pings where `redirect` says for each request in it.
ScriptedTcpPeer::Script answerMisdirected(MisdirectingServer::Redirect redirect) {
    return [redirect = std::move(redirect)](ScriptedTcpPeer::Connection& connection) {
        // A client that never closes its side must not keep the peer's thread, and the test,
        // waiting.
        const timeval readLimit{AcceptWait.count() / 1000, 0};
        ::setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &readLimit, sizeof readLimit);
        std::vector<std::uint8_t> stream;
        std::uint8_t chunk[64];
        ssize_t size = 0;
        while ((size = ::recv(connection.fd(), chunk, sizeof chunk, 0)) > 0)
            stream.insert(stream.end(), chunk, chunk + size);
        connection.close();
        for (std::size_t at = 0; at + PingRequestSize <= stream.size(); at += PingRequestSize)
            sendPing(redirect(DecodePingRequest(std::span<const std::uint8_t, PingRequestSize>(
                stream.data() + at, PingRequestSize))));
    };
}

constexpr ScriptedTcpPeer::Accepting OneConnection{.connections = 1, .within = AcceptWait};

} // namespace

MisdirectingServer::MisdirectingServer(Redirect redirect, Handshake handshake)
    : held_(handshake == Handshake::FirstDropped ? std::make_optional<FullAcceptQueue>()
                                                 : std::nullopt)
    , peer_(held_ ? ScriptedTcpPeer(
                        held_->listener(),
                        [this] { return held_->admitAfterADroppedHandshake(AcceptWait); },
                        answerMisdirected(std::move(redirect)), OneConnection)
                  : ScriptedTcpPeer(answerMisdirected(std::move(redirect)), {.backlog = 1},
                                    OneConnection)) {}
