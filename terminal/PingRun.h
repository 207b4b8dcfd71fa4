#pragma once

#include "RefusalNotice.h"
#include "TestReport.h"

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What one run found. When the server refused the run or could not be reached, the ports it
// bound are NotTested, so the caller may make the run again.
struct RunResult {
    std::vector<PortResult> ports; // in the order given
    std::optional<RefusalNotice> refusal;
    std::optional<std::string> unreachable; // why the connection could not be made
};

// The most ping requests the test server serves on one connection.
inline constexpr std::size_t MaxPortsPerRun = 4;

// The time a connection attempt may take. The desktop tool waits for the system's own limit,
// minutes; a script or a monitoring check must end sooner.
inline constexpr std::chrono::seconds ConnectLimit{10};

// One run, as the desktop tool makes it: binds a listener per port on every local IPv4 address,
// then opens one connection to `server`, writes one ping request per bound port, closes its
// sending side and reads what comes back, to tell a served run from a refused one. A port passes
// when its ping datagram arrives within `timeout` of the close. Ends as soon as every bound port
// has passed, the server has refused, or the time is up. At most MaxPortsPerRun ports.
RunResult runPings(const asio::ip::tcp::endpoint& server, std::span<const std::uint16_t> ports,
                   std::chrono::milliseconds timeout);
