#pragma once

#include "AcceptLoop.h"
#include "Clock.h"
#include "ConnectionLimiter.h"
#include "RateLimiter.h"
#include "ServerLog.h"
#include "ServerOptions.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The test server: listens, admits connections within the limits, and runs until SIGINT or
// SIGTERM. On a signal it stops accepting and lets open connections finish, each within its read
// deadline.
class Server {
public:
    Server(const ServerOptions& options, const Clock& clock, std::ostream& out,
           std::ostream& errors);

    // Binds every listening address; on failure the message says which one and why.
    bool listen(std::string& failure);

    // Prints one line per bound address to `out`, then serves until stopped.
    void run();

private:
    void admit(asio::ip::tcp::socket socket);
    void refuse(const asio::ip::tcp::endpoint& peer, CloseReason reason);
    void stop();

    const ServerOptions options;
    std::ostream& out;
    ServerLog log;
    ConnectionLimiter connectionLimiter;
    RateLimiter rateLimiter;
    // Declared after the limiters and the log: destroying the context destroys any connection
    // still queued, and each one releases its slot and logs on the way out.
    asio::io_context context;
    asio::signal_set signals;
    std::vector<std::unique_ptr<AcceptLoop>> acceptLoops;
};
