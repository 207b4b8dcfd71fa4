#pragma once

#include "AddressRange.h"
#include "StunOptions.h"

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Everything the command line sets, with the defaults a public server runs with.
struct ServerOptions {
    std::vector<asio::ip::tcp::endpoint> listen;
    std::size_t maxRequestsPerConnection = 4;
    std::chrono::milliseconds readDeadline{5000};
    std::size_t maxConnections = 1024;
    std::size_t maxConnectionsPerSource = 8;
    unsigned runsPerMinute = 30;
    unsigned burst = 10;
    unsigned repeat = 1;
    std::chrono::milliseconds repeatGap{100};
    unsigned threads = 0;
    // The per-source limits count addresses sharing this many leading bits as one source.
    unsigned sourcePrefixV4 = 32;
    unsigned sourcePrefixV6 = 64;
    // Connections from these ranges come from a balancer and start with a PROXY header.
    std::vector<AddressRange> proxyFrom;
    // Where to serve GET /metrics; nowhere when not set.
    std::optional<asio::ip::tcp::endpoint> metrics;
    bool quiet = false;
    StunOptions stun;
};

// What the command line asks for, or why it cannot be understood.
struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion };

    Action action = Action::Run;
    ServerOptions options;
    std::optional<std::string> error;
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();
