/*
 * Starts a program inside a host's namespace, keeps its process id and reads its log file afresh
 * at each question. The id is the shared state: waitFor() sets it to -1 once it has reaped the
 * program, and the destructor then has nothing to stop.
 */
#include "LabDaemon.h"

#include "NetNamespace.h"
#include "SpawnLogged.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

LabDaemon::LabDaemon(const NetNamespace& host, const std::vector<std::string>& command,
                     const std::string& logPath)
    : logPath_(logPath) {
    std::vector<std::string> inside{"ip", "netns", "exec", host.name()};
    inside.insert(inside.end(), command.begin(), command.end());
    // `ip netns exec` replaces itself with the command, so this id is the program's own and
    // SIGTERM reaches it.
    child_ = spawnLogged(std::move(inside), inheritedEnvironment(), logPath);
}

LabDaemon::~LabDaemon() {
    if (child_ < 0)
        return;
    kill(child_, SIGTERM);
    // Blocks until the program has ended, and reaps it so that no zombie stays.
    waitpid(child_, nullptr, 0);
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
        if (log().find(text) != std::string::npos)
            return true;
        if (waitpid(child_, nullptr, WNOHANG) == child_) {
            // Once reaped, the id may be given to another process, which the destructor must not
            // signal.
            child_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
