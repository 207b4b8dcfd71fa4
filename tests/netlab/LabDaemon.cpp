/*
 * Launches a program inside a lab host with its output going to a log file, and watches that file
 * to learn when the program is ready. log() rereads the whole file on each call, and waitFor()
 * polls it.
 */
#include "LabDaemon.h"

#include "NetNamespace.h"
#include "SpawnLogged.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::vector<std::string> inHost(const NetNamespace& host, const std::vector<std::string>& command) {
    std::vector<std::string> inside{"ip", "netns", "exec", host.name()};
    inside.insert(inside.end(), command.begin(), command.end());
    return inside;
}

} // namespace

LabDaemon::LabDaemon(const NetNamespace& host, const std::vector<std::string>& command,
                     const std::string& logPath)
    : logPath_(logPath)
    , child_(spawnLogged(inHost(host, command), inheritedEnvironment(), logPath)) {}

LabDaemon::~LabDaemon() {
    if (!child_.running())
        return;
    // ip netns exec replaces itself with the program, so the signal reaches the program and not a
    // wrapper.
    child_.signal(SIGTERM);
    child_.wait();
}

std::string LabDaemon::log() const {
    std::ifstream file(logPath_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool LabDaemon::waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The search covers the log from its start, so text printed before the call counts too.
        if (log().find(text) != std::string::npos)
            return true;
        if (child_.ended())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
