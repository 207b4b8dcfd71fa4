#pragma once

#include "AddressRange.h"
#include "StunOptions.h"

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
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
    // The SIP echo, on every listening address: on or off, its ports (each on UDP and TCP;
    // empty before parsing for the defaults), the file its token key comes from (a random key
    // per process without one), and how many echoes one source may have.
    bool sip = true;
    std::vector<std::uint16_t> sipPorts;
    std::optional<std::string> sipTokenKeyFile;
    unsigned sipPerMinute = 120;
    unsigned sipBurst = 60;
    StunOptions stun;
};

// The SIP echo's ports when none are given: SIP's own and a second one, which an ALG that
// watches only SIP's port leaves alone.
inline constexpr std::uint16_t DefaultSipPorts[] = {5060, 5080};

// What the command line asks for, or why it cannot be understood.
struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion };

    Action action = Action::Run;
    ServerOptions options;
    std::optional<std::string> error;
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();
