#include "Server.h"

#include "Connection.h"
#include "Readiness.h"

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <thread>

namespace {

// Refusals are logged as one line per source and reason this often.
constexpr std::chrono::seconds RefusalReportInterval{10};

CloseReason refusalFor(ConnectionLimiter::Admission admission) {
    switch (admission) {
    case ConnectionLimiter::Admission::TooManyFromSource:
        return CloseReason::RefusedSourceLimit;
    case ConnectionLimiter::Admission::HoldsShareWhileBusy:
        return CloseReason::RefusedShareWhileBusy;
    case ConnectionLimiter::Admission::TooManyInTotal:
    case ConnectionLimiter::Admission::Admitted:
        break;
    }
    return CloseReason::RefusedTotalLimit;
}

} // namespace

Server::Server(const ServerOptions& options, const Clock& clock, std::ostream& out, int logFd)
    : options(options)
    , out(out)
    , log(logFd, options.quiet)
    , connectionLimiter(options.maxConnections, options.maxConnectionsPerSource)
    , rateLimiter(clock, options.burst, options.runsPerMinute)
    , services{this->options, log, metrics, connectionLimiter, liveConnections, sender}
    , context(static_cast<int>(options.threads))
    , sender(context)
    , signals(context, SIGINT, SIGTERM)
    , refusalReports(asio::make_strand(context)) {}

std::optional<std::string> Server::listen() {
    for (const auto& endpoint : options.listen) {
        auto loop = std::make_unique<AcceptLoop>(
            context, [this](asio::ip::tcp::socket socket) { accept(std::move(socket)); },
            [this](const std::error_code& error) {
                log.message("accept failed: " + error.message());
            });
        if (const auto error = loop->listen(endpoint)) {
            std::ostringstream message;
            message << "cannot listen on " << endpoint << ": " << error.message();
            return message.str();
        }
        acceptLoops.push_back(std::move(loop));
    }
    if (options.metrics) {
        metricsEndpoint = std::make_unique<MetricsEndpoint>(metrics);
        std::string failure;
        if (!metricsEndpoint->start(*options.metrics, failure)) {
            return failure;
        }
    }
    return std::nullopt;
}

void Server::run() {
    for (const auto& loop : acceptLoops) {
        out << "listening on " << loop->localEndpoint() << std::endl;
        loop->start();
    }
    if (metricsEndpoint) {
        const asio::ip::tcp::endpoint at{options.metrics->address(), metricsEndpoint->port()};
        out << "metrics on " << at << std::endl;
    }
    signals.async_wait([this](const std::error_code& error, int) {
        if (!error) {
            stop();
        }
    });
    reportRefusalsLater();
    // Every address is bound and listening, and said so on `out`.
    notifyReady();
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < options.threads; ++i) {
        workers.emplace_back([this] { context.run(); });
    }
    context.run();
    workers.clear();
    log.summary();
}

void Server::accept(asio::ip::tcp::socket socket) {
    const auto acceptedAt = std::chrono::steady_clock::now();
    std::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error) {
        return; // The peer is gone already; there is no one to answer.
    }
    metrics.connectionAccepted();
    if (!fromBalancer(endpoint)) {
        admit(std::move(socket), peerOf(endpoint, options.sourcePrefixV4, options.sourcePrefixV6),
              acceptedAt, {});
        return;
    }
    // Only the operator's balancer may name the peer; it is not limited as a source itself.
    std::make_shared<ProxyHandshake>(
        std::move(socket), acceptedAt + options.readDeadline,
        [this, endpoint, acceptedAt](asio::ip::tcp::socket socket,
                                     const ProxyHandshake::Outcome& outcome) {
            afterProxyHeader(std::move(socket), endpoint, acceptedAt, outcome);
        })
        ->start();
}

bool Server::fromBalancer(const asio::ip::tcp::endpoint& endpoint) const {
    return std::any_of(
        options.proxyFrom.begin(), options.proxyFrom.end(),
        [&endpoint](const AddressRange& range) { return range.contains(endpoint.address()); });
}

void Server::afterProxyHeader(asio::ip::tcp::socket socket, const asio::ip::tcp::endpoint& balancer,
                              std::chrono::steady_clock::time_point acceptedAt,
                              const ProxyHandshake::Outcome& outcome) {
    switch (outcome.verdict) {
    case ProxyHeader::Verdict::Proxied: {
        Peer peer = peerOf(outcome.client, options.sourcePrefixV4, options.sourcePrefixV6);
        peer.balancer = balancer;
        admit(std::move(socket), peer, acceptedAt, outcome.rest);
        return;
    }
    case ProxyHeader::Verdict::Local:
        endUnserved(balancer, acceptedAt, CloseReason::HealthCheck, {});
        return;
    case ProxyHeader::Verdict::NeedMoreBytes:
    case ProxyHeader::Verdict::Invalid:
        break;
    }
    endUnserved(balancer, acceptedAt, CloseReason::BadProxyHeader, outcome.problem);
}

void Server::endUnserved(const asio::ip::tcp::endpoint& balancer,
                         std::chrono::steady_clock::time_point acceptedAt, CloseReason reason,
                         const std::string& detail) {
    // The socket closes as it goes out of scope, and nothing was sent.
    ConnectionRecord record;
    record.peer = balancer;
    record.reason = reason;
    record.detail = detail;
    log.connectionClosed(record);
    if (reason == CloseReason::BadProxyHeader) {
        metrics.connectionRefused(reason);
    } else {
        metrics.connectionClosed(record, std::chrono::steady_clock::now() - acceptedAt);
    }
}

void Server::admit(asio::ip::tcp::socket socket, const Peer& peer,
                   std::chrono::steady_clock::time_point acceptedAt,
                   std::span<const std::uint8_t> early) {
    const auto admission = connectionLimiter.tryAcquire(peer.source.network);
    if (admission != ConnectionLimiter::Admission::Admitted) {
        refuse(peer, refusalFor(admission));
        return;
    }
    if (!rateLimiter.tryStartRun(peer.source.network)) {
        connectionLimiter.release(peer.source.network);
        refuse(peer, CloseReason::RefusedRateLimit);
        return;
    }
    std::make_shared<Connection>(std::move(socket), peer, services, acceptedAt)->start(early);
}

void Server::refuse(const Peer& peer, CloseReason reason) {
    // The socket closes as it goes out of scope, unread.
    log.refused(peer.source, reason);
    metrics.connectionRefused(reason);
}

void Server::reportRefusalsLater() {
    refusalReports.expires_after(RefusalReportInterval);
    refusalReports.async_wait([this](const std::error_code& error) {
        if (!error && !refusalReportsStopped) {
            log.reportRefusals();
            reportRefusalsLater();
        }
    });
}

void Server::stop() {
    notifyStopping();
    for (const auto& loop : acceptLoops) {
        loop->stop();
    }
    asio::post(refusalReports.get_executor(), [this] {
        refusalReportsStopped = true;
        refusalReports.cancel();
    });
    liveConnections.endRepeatsBy(std::chrono::steady_clock::now() + options.readDeadline);
}
