#pragma once

#include "SipRewrite.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the lab's SIP helper is told on its command line:
//   --wan ADDRESS --server ADDRESS [--udp PORT=LISTEN]... [--tcp PORT=LISTEN]...
//   [--stale-length] [--drop-over BYTES] [--rewrite-answers]
// Each PORT is a SIP port of the server whose traffic the router's nftables sends to LISTEN.
struct AlgConfig {
    struct Intercept {
        std::uint16_t serverPort = 0;
        std::uint16_t listenPort = 0;
    };

    std::string wanAddress;
    std::string serverAddress;
    std::vector<Intercept> udp;
    std::vector<Intercept> tcp;
    sipalg::Behaviour behaviour;
    // Datagrams larger than this are lost, as behind a helper that cannot put fragments together.
    std::optional<std::size_t> dropOver;
    bool rewriteAnswers = false;
};

// Throws std::invalid_argument, naming what it cannot read.
AlgConfig parseAlgConfig(const std::vector<std::string>& arguments);
