#pragma once

#include "HaproxyProcess.h"
#include "ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Debian's haproxy on a free port of 127.0.0.2, `balance source`, in front of two real
// port-test-server backends on 127.0.0.3 and 127.0.0.4 that trust its PROXY headers, with health
// checks on: a vendor's deployment on loopback.
class BalancedServers {
public:
    static constexpr const char* Frontend = "127.0.0.2";
    // Where haproxy's connections to the backends come from: Linux picks the loopback
    // interface's own address as their source.
    static constexpr const char* BalancerSide = "127.0.0.1";

    // `serverFlags` go to both backends, after their --listen and --proxy-from.
    BalancedServers(HaproxyProcess::SendProxy version, const std::vector<std::string>& serverFlags);

    std::uint16_t frontendPort() const { return port; }
    const HaproxyProcess& balancer() const { return *haproxy; }

    // Stops both backends; false when one did not exit with 0. Their logs stay readable.
    bool stopBackends();
    // The log of each backend, in order.
    std::vector<std::string> backendLogs() const;

private:
    std::vector<std::unique_ptr<ServerProcess>> backends;
    std::unique_ptr<HaproxyProcess> haproxy;
    std::uint16_t port = 0;
};
