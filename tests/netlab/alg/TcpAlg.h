#pragma once

#include "AlgConfig.h"
#include "AlgSockets.h"

#include <list>
#include <string>

// The helper for SIP over TCP to one server port: each connection from the LAN is met here and
// carried on to the server from the router's public address (the LAN host's port kept where
// free), each message rewritten for that mapping on its way out, and on its way back if told so.
class TcpAlg {
public:
    TcpAlg(algsockets::Poller& poller, const AlgConfig& config, AlgConfig::Intercept intercept);

private:
    struct Pair {
        int client = -1;
        int upstream = -1;
        std::string fromClient;
        std::string fromServer;
        sipalg::Mapping mapping;
        bool clientEnded = false;
        bool serverEnded = false;
    };

    void accepted();
    // Reads from one side, passes on every whole message; false when that side is done.
    bool carry(Pair& pair, sipalg::Direction direction);
    bool passEnd(Pair& pair, sipalg::Direction direction);
    void close(std::list<Pair>::iterator pair);

    algsockets::Poller& poller_;
    const AlgConfig& config_;
    AlgConfig::Intercept intercept_;
    int listener_;
    std::list<Pair> pairs_;
};
