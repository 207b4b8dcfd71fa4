#include "Server.h"

#include "Connection.h"
#include "Readiness.h"

#include <asio/post.hpp>
#include <asio/strand.hpp>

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
    , context(static_cast<int>(options.threads))
    , signals(context, SIGINT, SIGTERM)
    , refusalReports(asio::make_strand(context)) {}

std::optional<std::string> Server::listen() {
    for (const auto& endpoint : options.listen) {
        auto loop = std::make_unique<AcceptLoop>(
            context, [this](asio::ip::tcp::socket socket) { admit(std::move(socket)); },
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
    return std::nullopt;
}

void Server::run() {
    for (const auto& loop : acceptLoops) {
        out << "listening on " << loop->localEndpoint() << std::endl;
        loop->start();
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

void Server::admit(asio::ip::tcp::socket socket) {
    std::error_code error;
    const auto endpoint = socket.remote_endpoint(error);
    if (error) {
        return; // The peer is gone already; there is no one to answer.
    }
    const Peer peer = peerOf(endpoint, options.sourcePrefixV4, options.sourcePrefixV6);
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
    std::make_shared<Connection>(std::move(socket), peer, options, log, connectionLimiter,
                                 liveConnections)
        ->start();
}

void Server::refuse(const Peer& peer, CloseReason reason) {
    // The socket closes as it goes out of scope, unread.
    log.refused(peer.source, reason);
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
