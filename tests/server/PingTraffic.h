#pragma once

#include "PingBytes.h"
#include "PingProtocol.h"
#include "TcpPeer.h"
#include "UdpSink.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Building request streams and reading what the server answers, for the process-level tests.
namespace PingTraffic {

using namespace std::chrono_literals;

// Long enough for a loaded, sanitized build; a datagram on loopback takes microseconds.
inline constexpr auto ArrivalTimeout = 5000ms;
// How long to keep listening for datagrams that must not come.
inline constexpr auto SilenceWindow = 300ms;

// Two sinks with one port number on two loopback addresses, for a ping that must reach one and
// not the other. Other tests hold ports on the same addresses, so ports are tried until one is
// free on both.
inline std::pair<std::unique_ptr<UdpSink>, std::unique_ptr<UdpSink>>
sinksSharingAPort(const std::string& first, const std::string& second) {
    for (int attempt = 0;; ++attempt) {
        auto firstSink = std::make_unique<UdpSink>(first);
        try {
            auto secondSink = std::make_unique<UdpSink>(second, firstSink->port());
            return {std::move(firstSink), std::move(secondSink)};
        } catch (const std::system_error&) {
            if (attempt == 100) {
                throw;
            }
        }
    }
}

inline Bytes requestsFor(const std::vector<std::int32_t>& ports) {
    Bytes stream;
    for (const auto port : ports) {
        const auto request = EncodePingRequest(port);
        stream.insert(stream.end(), request.begin(), request.end());
    }
    return stream;
}

// One whole test run as the tool makes it: connect, write, half-close, and wait until the server
// has closed its side. Gives what the server wrote back: nothing, or a refusal notice.
inline TcpPeer::Reading runTest(std::uint16_t serverPort, const std::vector<std::int32_t>& ports,
                                const std::string& source = "127.0.0.1") {
    TcpPeer peer(serverPort, source);
    peer.send(requestsFor(ports));
    peer.finish();
    return peer.readToEnd(ArrivalTimeout);
}

inline std::string textOf(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// True when exactly one ping datagram reaches the sink, and no other datagram follows it.
inline bool pingedOnce(UdpSink& sink) {
    const auto first = sink.receive(1, ArrivalTimeout);
    const auto more = sink.receive(1, SilenceWindow);
    return first.size() == 1 && first.front() == PingDatagram && more.empty();
}

inline bool staysSilent(UdpSink& sink) {
    return sink.receive(1, SilenceWindow).empty();
}

// True once a connection to `port` is refused: the sign that a stop has taken effect. Gives up
// after ArrivalTimeout, so a server that keeps accepting fails instead of hanging the test.
inline bool refusesConnectionsSoon(std::uint16_t port) {
    const auto giveUp = std::chrono::steady_clock::now() + ArrivalTimeout;
    while (std::chrono::steady_clock::now() < giveUp) {
        try {
            const TcpPeer probe(port);
        } catch (const std::system_error&) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

} // namespace PingTraffic
