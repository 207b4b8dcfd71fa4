#pragma once

#include "AcceptLoop.h"
#include "Clock.h"
#include "Connection.h"
#include "ConnectionLimiter.h"
#include "DatagramSender.h"
#include "LiveConnections.h"
#include "Metrics.h"
#include "MetricsEndpoint.h"
#include "PeerAddress.h"
#include "ProxyHandshake.h"
#include "RateLimiter.h"
#include "ServerLog.h"
#include "ServerOptions.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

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
    void accept(asio::ip::tcp::socket socket);
    bool fromBalancer(const asio::ip::tcp::endpoint& endpoint) const;
    void afterProxyHeader(asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& balancer,
                          std::chrono::steady_clock::time_point acceptedAt,
                          const ProxyHandshake::Outcome& outcome);
    void endUnserved(const asio::ip::tcp::endpoint& balancer,
                     std::chrono::steady_clock::time_point acceptedAt, CloseReason reason,
                     const std::string& detail);
    void admit(asio::ip::tcp::socket socket, const Peer& peer,
               std::chrono::steady_clock::time_point acceptedAt,
               std::span<const std::uint8_t> early);
    void refuse(const Peer& peer, CloseReason reason);
    void reportRefusalsLater();
    void stop();

    const ServerOptions options;
    std::ostream& out;
    ServerLog log;
    Metrics metrics;
    ConnectionLimiter connectionLimiter;
    RateLimiter rateLimiter;
    LiveConnections liveConnections;
    const ConnectionServices services;
    // Serves the counts from a thread of its own; stopped before they go.
    std::unique_ptr<MetricsEndpoint> metricsEndpoint;
    // Declared after the limiters, the log and the table of live connections: destroying the
    // context destroys any connection still queued, and each one releases its slot and logs on
    // the way out.
    asio::io_context context;
    // The sockets every connection's pings leave from; after the context, so they go first.
    DatagramSender sender;
    asio::signal_set signals;
    asio::steady_timer refusalReports;
    bool refusalReportsStopped = false; // touched only on refusalReports' strand
    std::vector<std::unique_ptr<AcceptLoop>> acceptLoops;
};
