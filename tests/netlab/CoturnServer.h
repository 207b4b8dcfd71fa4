#pragma once

#include "LabDaemon.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

class NetNamespace;

// Debian's coturn on a lab host as a STUN server only, with the second address RFC 5780's NAT
// behaviour discovery needs: it answers on both addresses, at 3478 and 3479 each. The reference
// our own client and server are checked against.
class CoturnServer {
public:
    static constexpr int Port = 3478;

    // Gives `host` its second address (on eth0) and starts coturn there. Throws
    // std::runtime_error, with coturn's output, when it does not listen within 10 s.
    CoturnServer(const NetNamespace& host, std::string address, std::string otherAddress);

    // "ADDRESS:3478".
    std::string endpoint() const;
    std::string log() const { return daemon_->log(); }

private:
    std::string address_;
    QTemporaryDir directory_;
    std::unique_ptr<LabDaemon> daemon_;
};
