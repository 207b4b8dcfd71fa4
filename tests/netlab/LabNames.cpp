/*
 * Writes the process id into each lab's name and reads it back from the entries of /run/netns, to
 * remove those whose process has ended. The parser depends on the exact form NewLabPrefix() gives.
 */
#include "LabNames.h"

#include "NetNamespace.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>

namespace {

const std::string Prefix = "ptlab-";

// The process that made a lab namespace, from its name.
std::optional<pid_t> ownerOf(const std::string& name) {
    if (!name.starts_with(Prefix))
        return std::nullopt;
    try {
        std::size_t used = 0;
        const long pid = std::stol(name.substr(Prefix.size()), &used);
        // In "ptlab-4321-0-pc", stol reads 4321 and sets `used` to 4, so the character at 6 + 4
        // must be the dash. A name that fails this is not taken for a lab's and stays.
        if (pid <= 0 || name.compare(Prefix.size() + used, 1, "-") != 0)
            return std::nullopt;
        return static_cast<pid_t>(pid);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isRunning(pid_t pid) {
    // Signal 0 only asks whether the process exists; EPERM means it does, under another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

std::string NewLabPrefix() {
    static std::atomic<int> next{0};
    return Prefix + std::to_string(::getpid()) + "-" + std::to_string(next++) + "-";
}

int SweepStaleLabs() {
    std::error_code error;
    int removed = 0;
    // With the error code given, a missing directory yields an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        const std::optional<pid_t> owner = ownerOf(name);
        if (owner && !isRunning(*owner) && NetNamespace::remove(name))
            ++removed;
    }
    return removed;
}
