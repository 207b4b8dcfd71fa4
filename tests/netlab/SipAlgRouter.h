#pragma once

#include "HomeNetwork.h"
#include "LabDaemon.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The home router with a SIP ALG ("SIP helper") of the lab's own, as this kernel has none:
// nftables on the router redirects the LAN's SIP to the internet's server, on the ports and
// transports of the mode, to the lab's helper program (tests/netlab/alg) there, which carries it
// on from the router's public address rewritten as the kernel's nf_nat_sip does.
class SipAlgRouter {
public:
    struct Mode {
        std::vector<std::uint16_t> udpPorts = {};
        std::vector<std::uint16_t> tcpPorts = {};
        // Rewrites the body but leaves Content-Length as it was.
        bool staleContentLength = false;
        // Loses datagrams larger than this, both ways.
        std::optional<std::size_t> dropOver = {};
        // Rewrites the answers too, the public address wherever it stands.
        bool rewriteAnswers = false;
    };

    // Throws std::runtime_error, with the helper's output, when it does not get ready.
    SipAlgRouter(HomeNetwork& network, const Mode& mode);
    ~SipAlgRouter();
    SipAlgRouter(const SipAlgRouter&) = delete;
    SipAlgRouter& operator=(const SipAlgRouter&) = delete;

    // What the helper did, a line for each message.
    std::string log() const { return helper_->log(); }

private:
    const NetNamespace& router_;
    QTemporaryDir directory_;
    std::unique_ptr<LabDaemon> helper_;
};
