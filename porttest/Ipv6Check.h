#pragma once

#include "Ipv6Run.h"
#include "ServerRoutes.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The test over IPv6 beside the window's run over IPv4: it finds whether both ends have IPv6,
// runs the same ports there, and tells each port's verdict in the log once both runs have ended.
// Without IPv6 at either end it tells that in one line. On a computer that reaches the server
// over IPv6 only, its run is the window's: each ping that arrives is handed to the window.
class Ipv6Check {
public:
    using Log = std::function<void(const QString&)>;
    struct Hooks {
        // A ping over IPv6 on a computer with IPv6 only.
        std::function<void(std::uint16_t port)> passedAlone;
        // Once the findings are told: the ports that failed over IPv6, and the address the
        // run came from, so that the router's IPv6 firewall can be asked about them.
        std::function<void(std::vector<std::uint16_t>, const std::string& from)> failed;
        // When the pinhole this tool opened for a port ends, if it opened one.
        std::function<std::optional<QString>(std::uint16_t port)> leaseEnd;
    };

    Ipv6Check(Log log, Hooks hooks);

    // Before a run: looks the server up in both families. True when this computer reaches it
    // over IPv6 only, so that the window's run is made over IPv6 instead.
    bool prepare(const QString& host, std::int32_t port);
    // The window's listeners are bound: tests their ports over IPv6, or tells why it does not.
    void start(const std::vector<std::uint16_t>& ports, std::chrono::milliseconds timeout);
    // The window's run has ended with these ports failed.
    void windowRunEnded(const std::vector<std::uint16_t>& failed);
    // Drops a run still going and everything it found.
    void forget();
    // The run is the window's (IPv6 only).
    bool alone() const { return alone_; }

private:
    void finished(const RunResult& result);
    void takeWindowVerdicts(const std::vector<std::uint16_t>& failed);
    void tellWhenBothEnded();

    void tellFindings(const std::vector<PortResult>& overIpv4);

    const Log log_;
    const Hooks hooks_;
    Ipv6Run run_;
    ServerRoutes routes_;
    bool alone_ = false;
    bool running_ = false;
    std::vector<std::uint16_t> ports_;
    std::optional<RunResult> result_;
    std::optional<std::vector<std::uint16_t>> failedOverIpv4_;
};
