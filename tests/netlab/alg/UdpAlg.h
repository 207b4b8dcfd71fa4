#pragma once

#include "AlgConfig.h"
#include "AlgSockets.h"

#include <map>
#include <string>

// The helper for SIP over UDP to one server port: each LAN host's source gets a socket of its own
// on the router's public address (its port kept where free, as the router's NAT keeps it), and
// every datagram is rewritten for that mapping on its way out, and on its way back if told so.
class UdpAlg {
public:
    UdpAlg(algsockets::Poller& poller, const AlgConfig& config, AlgConfig::Intercept intercept);

private:
    struct Flow {
        int upstream = -1;
        sockaddr_in client{};
        sipalg::Mapping mapping;
    };

    void fromLan();
    void fromServer(const Flow& flow);
    Flow& flowFor(const sockaddr_in& client);
    bool tooLarge(std::size_t size) const;

    algsockets::Poller& poller_;
    const AlgConfig& config_;
    AlgConfig::Intercept intercept_;
    int listener_;
    std::map<std::string, Flow> flows_;
};
