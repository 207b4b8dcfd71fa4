#include "Server.h"

#include "Connection.h"
#include "PeerAddress.h"

#include <csignal>
#include <sstream>
#include <thread>

Server::Server(const ServerOptions& options, const Clock& clock, std::ostream& out,
               std::ostream& errors)
    : options(options)
    , out(out)
    , log(errors, options.quiet)
    , connectionLimiter(options.maxConnections, options.maxConnectionsPerSource)
    , rateLimiter(clock, options.burst, options.runsPerMinute)
    , context(static_cast<int>(options.threads))
    , signals(context, SIGINT, SIGTERM) {}

bool Server::listen(std::string& failure) {
    for (const auto& endpoint : options.listen) {
        auto loop = std::make_unique<AcceptLoop>(
            context, [this](asio::ip::tcp::socket socket) { admit(std::move(socket)); },
            [this](const std::error_code& error) {
                log.message("accept failed: " + error.message());
            });
        if (const auto error = loop->listen(endpoint)) {
            std::ostringstream message;
            message << "cannot listen on " << endpoint << ": " << error.message();
            failure = message.str();
            return false;
        }
        acceptLoops.push_back(std::move(loop));
    }
    return true;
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
    const auto peer = socket.remote_endpoint(error);
    if (error) {
        return; // The peer is gone already; there is no one to answer.
    }
    const auto source = peerAddress(peer);
    switch (connectionLimiter.tryAcquire(source)) {
    case ConnectionLimiter::Admission::TooManyInTotal:
        refuse(peer, CloseReason::RefusedTotalLimit);
        return;
    case ConnectionLimiter::Admission::TooManyFromSource:
        refuse(peer, CloseReason::RefusedSourceLimit);
        return;
    case ConnectionLimiter::Admission::Admitted:
        break;
    }
    if (!rateLimiter.tryStartRun(source)) {
        connectionLimiter.release(source);
        refuse(peer, CloseReason::RefusedRateLimit);
        return;
    }
    std::make_shared<Connection>(std::move(socket), peer, options, log, connectionLimiter)->start();
}

void Server::refuse(const asio::ip::tcp::endpoint& peer, CloseReason reason) {
    // The socket closes as it goes out of scope, unread.
    ConnectionRecord record;
    record.peer = peer;
    record.reason = reason;
    log.connectionClosed(record);
}

void Server::stop() {
    for (const auto& loop : acceptLoops) {
        loop->stop();
    }
}
