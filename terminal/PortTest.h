#pragma once

#include "ServerAddress.h"
#include "TestReport.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The longest wait for a refused run that the test accepts; a server asking for more ends it.
inline constexpr std::chrono::seconds MaxRetryWait{60};

// Whether the test waits as a refusal asks: it gave a time, and no longer than MaxRetryWait.
bool waitsFor(std::optional<std::chrono::seconds> retryAfter);

// The most connections open at once to the server: half its default per address (8), so other
// programs at this address still get in. A run's connection is short, as the server closes it
// once it has read the requests, and only that time counts: the run's listeners wait on.
inline constexpr std::size_t MaxConnectionsAtOnce = 4;

// The most runs waiting for their pings at once: enough for the server's default pace at the
// longest timeout. Fewer where the limit of open files would not hold their sockets.
std::size_t maxRunsAtOnce();

// The address families a test runs over, as -4 and -6 choose them.
enum class IpFamily {
    Both, // IPv4, and IPv6 beside it where both ends have it; IPv6 alone where IPv4 has no route
    V4,
    V6,
};

struct PortTestSettings {
    ServerAddress server;
    std::vector<std::uint16_t> ports;
    std::chrono::milliseconds timeout{3000};
    IpFamily family = IpFamily::Both;
};

// How far a test has come, and how long the rest takes at most (every port left failing), at
// the pace so far.
struct TestPace {
    std::size_t ports = 0; // in the whole test
    std::size_t runs = 0;  // in the whole test
    std::size_t runsDone = 0;
    std::chrono::steady_clock::duration left{};
};

// Hears of a test's progress while it runs.
struct PortTestProgress {
    std::function<void(const PortResult&)> portDone; // each port once, in order, as its run ends
    std::function<void(const std::string&)> note;    // the test waits as the server asked
    std::function<void(const TestPace&)> paced;      // before the first run, and after each
};

// Tests the ports in runs of MaxPortsPerRun, one connection each, paced for the server's budget
// per source. The first run goes alone; once the server has served one, runs go side by side,
// up to MaxConnectionsAtOnce connections and maxRunsAtOnce() runs. A run the server refuses with
// a retry time is made again once after that wait; refused again, refused without a time, or
// with a server out of reach, the test makes no further run, and the ports of runs not made are
// not tested. SIGINT, SIGTERM or SIGHUP (InterruptSignals) end it at once: the ports that passed
// keep their verdict, the others are not tested, and the report says which signal ended it.
TestReport runPortTest(const PortTestSettings& settings, const PortTestProgress& progress);
