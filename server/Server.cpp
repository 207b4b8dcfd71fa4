#include "Server.h"

#include "Connection.h"
#include "RefusalNotices.h"
#include "ServiceManagerNotify.h"

#include <asio/post.hpp>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <thread>

namespace {

// Refusals are logged as one line per source and reason this often.
constexpr std::chrono::seconds RefusalReportInterval{10};

// A slot freed for a newcomer may go to a connection on another worker first; then the next
// longest waiting makes room, up to this many times.
constexpr int MakeRoomAttempts = 4;

// How long a SIP echo token lets its address be answered over UDP: a check takes seconds.
constexpr std::chrono::seconds SipTokenLifetime{300};

CloseReason refusalFor(ConnectionLimiter::Admission admission) {
    switch (admission) {
    case ConnectionLimiter::Admission::TooManyFromSource:
        return CloseReason::RefusedSourceLimit;
    case ConnectionLimiter::Admission::HoldsShareWhileBusy:
        return CloseReason::RefusedShareWhileBusy;
    case ConnectionLimiter::Admission::TooManyInTotal:
    case ConnectionLimiter::Admission::FullForANewcomer:
    case ConnectionLimiter::Admission::Admitted:
        break;
    }
    return CloseReason::RefusedTotalLimit;
}

std::vector<std::unique_ptr<Worker>> makeWorkers(unsigned count) {
    std::vector<std::unique_ptr<Worker>> workers;
    for (unsigned i = 0; i < count; ++i) {
        workers.push_back(std::make_unique<Worker>());
    }
    return workers;
}

} // namespace

Server::Server(const ServerOptions& options, const Clock& clock, std::ostream& out, int logFd)
    : options(options)
    , out(out)
    , log(logFd, options.quiet)
    , connectionLimiter(options.maxConnections, options.maxConnectionsPerSource)
    , rateLimiter(clock, options.burst, options.runsPerMinute)
    , sipRate(clock, options.sipBurst, options.sipPerMinute)
    , workers(makeWorkers(options.threads))
    , signals(workers.front()->context, SIGINT, SIGTERM)
    , refusalReports(workers.front()->context) {
    for (const auto& worker : workers) {
        workerServices.push_back({this->options, log, metrics, connectionLimiter, liveConnections,
                                  waitingConnections, worker->sender, worker->deadlines});
    }
    if (options.stun.address) {
        stunResponder = std::make_unique<StunResponder>(options.stun, clock, options.sourcePrefixV4,
                                                        options.sourcePrefixV6);
        metrics.addFamilies([this] { return stunResponder->metrics().render(); });
    }
}

std::optional<std::string> Server::listen() {
    for (const auto& endpoint : options.listen) {
        if (auto failure = listenOn(endpoint)) {
            return failure;
        }
    }
    if (options.sip) {
        if (auto failure = listenForSip()) {
            return failure;
        }
    }
    if (stunResponder) {
        if (auto failure = stunResponder->listen()) {
            return failure;
        }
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

std::optional<std::string> Server::listenForSip() {
    AddressTokens::Key key = AddressTokens::randomKey();
    if (options.sipTokenKeyFile) {
        std::string failure;
        const auto fromFile = AddressTokens::keyFromFile(*options.sipTokenKeyFile, failure);
        if (!fromFile) {
            return failure;
        }
        key = *fromFile;
    }
    addressTokens.emplace(key, SipTokenLifetime);
    tokenIssuer.emplace(*addressTokens, sipCounters);
    sipServices.emplace(SipEchoServices{*addressTokens, connectionLimiter, sipRate, sipCounters,
                                        options.sourcePrefixV4, options.sourcePrefixV6,
                                        options.proxyFrom, options.readDeadline,
                                        options.maxRequestsPerConnection});
    for (auto& services : workerServices) {
        services.tokenIssuer = &*tokenIssuer;
    }
    metrics.addFamilies([this] { return sipCounters.render(); });
    const bool defaults = options.sipPorts.empty();
    const std::vector<std::uint16_t> ports =
        defaults
            ? std::vector<std::uint16_t>(std::begin(DefaultSipPorts), std::end(DefaultSipPorts))
            : options.sipPorts;
    for (const auto& endpoint : options.listen) {
        for (const auto port : ports) {
            if (auto failure = listenForSipOn(endpoint.address(), port, defaults)) {
                return failure;
            }
        }
    }
    return std::nullopt;
}

// TCP first, so that for port 0 UDP takes the port the system gave TCP.
std::optional<std::string> Server::listenForSipOn(const asio::ip::address& address,
                                                  std::uint16_t port, bool defaultPort) {
    auto& context = workers.front()->context;
    auto tcp = std::make_unique<TcpEcho>(context, *sipServices);
    auto udp = std::make_unique<UdpEcho>(context, *sipServices);
    auto error = tcp->listen({address, port});
    const asio::ip::udp::endpoint udpEndpoint{address, tcp->localEndpoint().port()};
    if (!error) {
        error = udp->listen(udpEndpoint);
    }
    if (error) {
        std::ostringstream message;
        message << "the SIP echo cannot listen on " << asio::ip::tcp::endpoint(address, port)
                << ": " << error.message();
        if (!defaultPort) {
            return message.str();
        }
        log.message("warning: " + message.str() + "; it runs without that port");
        return std::nullopt;
    }
    tcpEchoes.push_back(std::move(tcp));
    udpEchoes.push_back(std::move(udp));
    return std::nullopt;
}

// Every worker listens on every address, on a socket of its own where the system lets sockets
// share an address; elsewhere the first worker accepts alone.
std::optional<std::string> Server::listenOn(const asio::ip::tcp::endpoint& endpoint) {
    const bool shared = workers.size() > 1 && canSharePort();
    auto bound = endpoint;
    for (std::size_t i = 0; i < (shared ? workers.size() : 1); ++i) {
        auto& worker = *workers[i];
        const auto& served = workerServices[i];
        auto loop = std::make_unique<AcceptLoop>(
            worker.context,
            [this, &served](StreamSocket socket, const asio::ip::tcp::endpoint& peer) {
                arrived(std::move(socket), peer, served);
            },
            [this](const std::error_code& error) {
                log.message("accept failed: " + error.message() +
                            " (accepts pause, up to a second at a time, and this is not logged "
                            "again until one works)");
            });
        using Sharing = AcceptLoop::Sharing;
        const auto sharing = !shared ? Sharing::Alone : i == 0 ? Sharing::First : Sharing::Joining;
        if (const auto error = loop->listen(bound, sharing)) {
            std::ostringstream message;
            message << "cannot listen on " << endpoint << ": " << error.message();
            return message.str();
        }
        // The others join the port the first one was given.
        bound = loop->localEndpoint();
        worker.acceptLoops.push_back(std::move(loop));
    }
    return std::nullopt;
}

void Server::run() {
    warnOfRangesTrustingEveryone();
    for (const auto& loop : workers.front()->acceptLoops) {
        out << "listening on " << loop->localEndpoint() << std::endl;
    }
    // Each worker accepts on its own thread only: accepted here, before the threads start, a
    // crowd of waiting connections could take the descriptors that starting them needs (a
    // sanitizer's runtime opens some there).
    for (const auto& worker : workers) {
        for (const auto& loop : worker->acceptLoops) {
            asio::post(worker->context, [&loop = *loop] { loop.start(); });
        }
    }
    for (const auto& echo : tcpEchoes) {
        out << "sip echo on tcp " << echo->localEndpoint() << std::endl;
        asio::post(workers.front()->context, [&echo = *echo] { echo.start(); });
    }
    for (const auto& echo : udpEchoes) {
        out << "sip echo on udp " << echo->localEndpoint() << std::endl;
        asio::post(workers.front()->context, [&echo = *echo] { echo.start(); });
    }
    if (metricsEndpoint) {
        const asio::ip::tcp::endpoint at{options.metrics->address(), metricsEndpoint->port()};
        out << "metrics on " << at << std::endl;
    }
    if (stunResponder) {
        stunResponder->printPlaces(out);
        stunResponder->start();
    }
    signals.async_wait([this](const std::error_code& error, int) {
        if (!error) {
            stop();
        }
    });
    reportRefusalsLater();
    // Every address is bound and listening, and said so on `out`.
    notifyServiceManagerReady();
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < workers.size(); ++i) {
        threads.emplace_back([&context = workers[i]->context] { context.run(); });
    }
    // The signal set is on this worker; a signal that came during the start is delivered now.
    stopSignals.takeHere();
    workers.front()->context.run();
    threads.clear();
    runLeftOverHandlers();
    ignoreFurtherSignals();
    log.summary();
}

// While stopping, a repeated SIGINT or SIGTERM waits unhandled in the signal set and changes
// nothing; it must not once the set is gone either, as Asio then puts back the default action,
// which would kill the process on its way out (while the log is written out, say). Held back in
// every thread from here on, one that comes waits, and goes with the process.
void Server::ignoreFurtherSignals() {
    stopSignals.holdBackHere();
    std::error_code ignored;
    signals.clear(ignored);
}

void Server::arrived(StreamSocket socket, const asio::ip::tcp::endpoint& endpoint,
                     const ConnectionServices& services) {
    const auto acceptedAt = std::chrono::steady_clock::now();
    metrics.connectionAccepted();
    if (!fromBalancer(endpoint)) {
        admit(std::move(socket), peerOf(endpoint, options.sourcePrefixV4, options.sourcePrefixV6),
              acceptedAt, {}, services);
        return;
    }
    // Only the operator's balancer may name the peer; it is not limited as a source itself, but
    // its connection takes a slot of the total while it waits for the header, like any other.
    // Who is behind it is not known yet, so it may be a newcomer: room is made for it.
    const auto tryAcquire = [this] { return connectionLimiter.tryAcquireAwaitingHeader(); };
    if (!tryAcquire() && !inPlaceOfTheLongestWaiting(tryAcquire)) {
        refuse(socket, peerOf(endpoint, options.sourcePrefixV4, options.sourcePrefixV6),
               CloseReason::RefusedTotalLimit, {});
        return;
    }
    std::make_shared<ProxyHandshake>(
        std::move(socket), acceptedAt + options.readDeadline,
        [this, endpoint, acceptedAt, &services](StreamSocket socket,
                                                const ProxyHandshake::Outcome& outcome) {
            afterProxyHeader(std::move(socket), endpoint, acceptedAt, outcome, services);
        })
        ->start();
}

bool Server::fromBalancer(const asio::ip::tcp::endpoint& endpoint) const {
    return std::any_of(
        options.proxyFrom.begin(), options.proxyFrom.end(),
        [&endpoint](const AddressRange& range) { return range.contains(endpoint.address()); });
}

void Server::afterProxyHeader(StreamSocket socket, const asio::ip::tcp::endpoint& balancer,
                              std::chrono::steady_clock::time_point acceptedAt,
                              const ProxyHandshake::Outcome& outcome,
                              const ConnectionServices& services) {
    // From here on the connection counts against the client the header names, if any.
    connectionLimiter.releaseAwaitingHeader();
    switch (outcome.verdict) {
    case ProxyHeader::Verdict::Proxied: {
        Peer peer = peerOf(outcome.client, options.sourcePrefixV4, options.sourcePrefixV6);
        peer.balancer = balancer;
        admit(std::move(socket), peer, acceptedAt, outcome.rest, services);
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

void Server::admit(StreamSocket socket, const Peer& peer,
                   std::chrono::steady_clock::time_point acceptedAt,
                   std::span<const std::uint8_t> early, const ConnectionServices& services) {
    if (const auto refusal = takeSlotAndRun(peer.source.network)) {
        refuse(socket, peer, refusal->reason, refusal->retryAfter);
        return;
    }
    std::make_shared<Connection>(std::move(socket), peer, services, acceptedAt)->start(early);
}

std::optional<Server::Refusal> Server::takeSlotAndRun(const asio::ip::address& source) {
    const auto slot = connectionLimiter.tryAcquire(source);
    if (slot != ConnectionLimiter::Admission::Admitted &&
        slot != ConnectionLimiter::Admission::FullForANewcomer) {
        return Refusal{refusalFor(slot), {}};
    }
    const auto run = rateLimiter.tryStartRun(source);
    if (!run.allowed) {
        if (slot == ConnectionLimiter::Admission::Admitted) {
            connectionLimiter.release(source);
        }
        return Refusal{CloseReason::RefusedRateLimit, run.retryAfter};
    }
    // A newcomer whose source may start a run takes the place of the connection that has waited
    // longest for a request.
    if (slot == ConnectionLimiter::Admission::FullForANewcomer &&
        !inPlaceOfTheLongestWaiting([this, &source] {
            return connectionLimiter.tryAcquire(source) == ConnectionLimiter::Admission::Admitted;
        })) {
        return Refusal{CloseReason::RefusedTotalLimit, {}};
    }
    return std::nullopt;
}

// True once `tryAcquire` got a slot that the connection waiting longest for a request gave up.
bool Server::inPlaceOfTheLongestWaiting(const std::function<bool()>& tryAcquire) {
    for (int attempt = 0; attempt < MakeRoomAttempts; ++attempt) {
        const auto longestWaiting = waitingConnections.takeOldest();
        if (!longestWaiting) {
            return false;
        }
        longestWaiting->makeRoom();
        if (tryAcquire()) {
            return true;
        }
    }
    return false;
}

void Server::refuse(StreamSocket& socket, const Peer& peer, CloseReason reason,
                    std::chrono::nanoseconds retryAfter) {
    // A few bytes the socket's buffer takes at once, so telling costs one send and never waits;
    // then the socket closes as it goes out of scope, unread.
    socket.writeWithoutWaiting(refusalNoticeFor(reason, retryAfter).view());
    log.refused(peer.source, reason);
    metrics.connectionRefused(reason);
}

// Such a range lets anyone who connects name any client, so the server would send its datagrams
// wherever a stranger says. Allowed, for a test bed, but never quietly.
void Server::warnOfRangesTrustingEveryone() {
    for (const auto& range : options.proxyFrom) {
        if (range.holdsAWholeFamily()) {
            log.message("warning: --proxy-from " + range.text() +
                        " trusts every address of its family: anyone who connects can name any "
                        "client and have the datagrams sent there; name only your balancers");
        }
    }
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

// A handler posted to a worker whose loop had already run out of work (the stop's end of repeats,
// say) holds its connection; run it now, alone on this thread, so that every connection ends, and
// logs its line, before the summary.
void Server::runLeftOverHandlers() {
    for (const auto& worker : workers) {
        worker->context.restart();
        worker->context.run();
    }
}

void Server::stop() {
    notifyServiceManagerStopping();
    if (stunResponder) {
        stunResponder->stop();
    }
    for (const auto& worker : workers) {
        for (const auto& loop : worker->acceptLoops) {
            loop->stop();
        }
    }
    // On the first worker's thread too, like the signals.
    for (const auto& echo : tcpEchoes) {
        echo->stop();
    }
    for (const auto& echo : udpEchoes) {
        echo->stop();
    }
    // Signals are handled on the first worker's thread, like the reports.
    refusalReportsStopped = true;
    refusalReports.cancel();
    const auto last = std::chrono::steady_clock::now() + options.readDeadline;
    for (const auto& connection : liveConnections.boundRepeatsBy(last)) {
        connection->endRepeatsBy(last);
    }
}
