#pragma once

#include "ServerAddress.h"
#include "TestReport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The longest wait for a refused run that the test accepts; a server asking for more ends it.
inline constexpr std::chrono::seconds MaxRetryWait{60};

// Whether the test waits as a refusal asks: it gave a time, and no longer than MaxRetryWait.
bool waitsFor(std::optional<std::chrono::seconds> retryAfter);

struct PortTestSettings {
    ServerAddress server;
    std::vector<std::uint16_t> ports;
    std::chrono::milliseconds timeout{3000};
};

// Hears of a test's progress while it runs.
struct PortTestProgress {
    std::function<void(const PortResult&)> portDone; // each port once, in order, as its run ends
    std::function<void(const std::string&)> note;    // the test waits as the server asked
};

// Tests the ports in runs of MaxPortsPerRun, one connection each, paced for the server's budget
// per source. A run the server refuses with a retry time is made again once after that wait;
// refused again, refused without a time, or with a server out of reach, the test ends there and
// its remaining ports are not tested.
TestReport runPortTest(const PortTestSettings& settings, const PortTestProgress& progress);
