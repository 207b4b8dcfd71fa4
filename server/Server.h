#pragma once

#include "Clock.h"
#include "Connection.h"
#include "ConnectionLimiter.h"
#include "LiveConnections.h"
#include "Metrics.h"
#include "MetricsEndpoint.h"
#include "PeerAddress.h"
#include "ProxyHandshake.h"
#include "RateLimiter.h"
#include "ServerLog.h"
#include "ServerOptions.h"
#include "SipEchoCounters.h"
#include "SipEchoServices.h"
#include "StopSignals.h"
#include "StreamSocket.h"
#include "StunResponder.h"
#include "TcpEcho.h"
#include "TokenIssuer.h"
#include "UdpEcho.h"
#include "WaitingConnections.h"
#include "Worker.h"

#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The test server: listens, admits connections within the limits, and runs until SIGINT or
// SIGTERM. On a signal it stops accepting, lets open connections finish, each within its read
// deadline, and drops repeated datagrams that would come later than one read deadline after the
// signal, so a stop never takes longer than that.
class Server {
public:
    // Prints the listening addresses to `out` and logs to the file descriptor `logFd`.
    Server(const ServerOptions& options, const Clock& clock, std::ostream& out, int logFd);

    // Binds every listening address, and the metrics endpoint when asked for; on failure, a
    // message saying which one and why.
    std::optional<std::string> listen();

    // Prints one line per bound address to `out`, then serves until stopped.
    void run();

private:
    std::optional<std::string> listenOn(const asio::ip::tcp::endpoint& endpoint);
    std::optional<std::string> listenForSip();
    // The echo on one port of one address, UDP and TCP; a port the defaults chose that is in
    // use is left out with a warning.
    std::optional<std::string> listenForSipOn(const asio::ip::address& address, std::uint16_t port,
                                              bool defaultPort);
    // What each accept loop hands a connection to: straight to admission, or from a trusted
    // balancer first to the PROXY header's handshake.
    void arrived(StreamSocket socket, const asio::ip::tcp::endpoint& endpoint,
                 const ConnectionServices& services);
    bool fromBalancer(const asio::ip::tcp::endpoint& endpoint) const;
    void afterProxyHeader(StreamSocket socket, const asio::ip::tcp::endpoint& balancer,
                          std::chrono::steady_clock::time_point acceptedAt,
                          const ProxyHandshake::Outcome& outcome,
                          const ConnectionServices& services);
    void endUnserved(const asio::ip::tcp::endpoint& balancer,
                     std::chrono::steady_clock::time_point acceptedAt, CloseReason reason,
                     const std::string& detail);
    struct Refusal {
        CloseReason reason;
        std::chrono::nanoseconds retryAfter;
    };
    // Takes a connection slot and a test run for the source, or says why not.
    std::optional<Refusal> takeSlotAndRun(const asio::ip::address& source);
    void admit(StreamSocket socket, const Peer& peer,
               std::chrono::steady_clock::time_point acceptedAt,
               std::span<const std::uint8_t> early, const ConnectionServices& services);
    bool inPlaceOfTheLongestWaiting(const std::function<bool()>& tryAcquire);
    void refuse(StreamSocket& socket, const Peer& peer, CloseReason reason,
                std::chrono::nanoseconds retryAfter);
    void warnOfRangesTrustingEveryone();
    void reportRefusalsLater();
    void stop();
    void runLeftOverHandlers();
    void ignoreFurtherSignals();

    // First: every thread started after it leaves SIGINT and SIGTERM to the first worker's.
    const StopSignals stopSignals;
    const ServerOptions options;
    std::ostream& out;
    ServerLog log;
    Metrics metrics;
    ConnectionLimiter connectionLimiter;
    RateLimiter rateLimiter;
    LiveConnections liveConnections;
    WaitingConnections waitingConnections;
    // The SIP echo's; its listeners and connections use them until the workers are gone.
    std::optional<AddressTokens> addressTokens;
    std::optional<TokenIssuer> tokenIssuer;
    SipEchoCounters sipCounters;
    RateLimiter sipRate;
    std::optional<SipEchoServices> sipServices;
    // Answers STUN on a thread of its own, when asked to; the metrics endpoint reads its counts.
    std::unique_ptr<StunResponder> stunResponder;
    // Serves the counts from a thread of its own; stopped before they go.
    std::unique_ptr<MetricsEndpoint> metricsEndpoint;
    // What each worker's connections count against and send from, one per worker; each
    // connection holds its worker's, so they go after the workers.
    std::vector<ConnectionServices> workerServices;
    // Declared after the limiters, the log and the table of live connections: destroying a
    // worker's context destroys any connection still queued there, and each one releases its
    // slot and logs on the way out.
    std::vector<std::unique_ptr<Worker>> workers;
    // On the first worker; before the workers in destruction, as their sockets use its context.
    std::vector<std::unique_ptr<UdpEcho>> udpEchoes;
    std::vector<std::unique_ptr<TcpEcho>> tcpEchoes;
    // On the first worker, whose thread is the one that called run().
    asio::signal_set signals;
    asio::steady_timer refusalReports;
    bool refusalReportsStopped = false; // touched only on the first worker's thread
};
