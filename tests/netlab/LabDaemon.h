#pragma once

#include "ChildProcess.h"

#include <string>
#include <vector>

class NetNamespace;

// A program that runs in a lab host until the test ends (miniupnpd, a STUN server), started
// through `ip netns exec`, its output kept in a file. The destructor stops it (SIGTERM).
class LabDaemon {
public:
    // Throws std::system_error when it cannot be started.
    LabDaemon(const NetNamespace& host, const std::vector<std::string>& command,
              const std::string& logPath);
    ~LabDaemon();
    LabDaemon(const LabDaemon&) = delete;
    LabDaemon& operator=(const LabDaemon&) = delete;

    // What it printed so far.
    std::string log() const;
    // Waits up to 10 s until its output holds `text`; false when it did not, or it ended.
    bool waitFor(const std::string& text);

private:
    std::string logPath_;
    ChildProcess child_;
};
