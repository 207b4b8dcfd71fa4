/*
 * Reads Linux's /proc entries of each given process and adds up the figures, converting clock
 * ticks and pages to microseconds and bytes. Nothing is kept between calls except the two system
 * constants. A process that has gone makes a call throw instead of being left out of the sum.
 */
#include "ProcessStats.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string procPath(pid_t pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// utime and stime, fields 14 and 15 of /proc/PID/stat, counted after the command's closing
// parenthesis because the command itself may hold spaces.
std::uint64_t cpuTicks(pid_t pid) {
    const std::string stat = readWhole(procPath(pid, "stat"));
    // Searches from the end because the command may itself contain a parenthesis. Adding 2 skips
    // the parenthesis and the space, so the first field read is number 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skipped;
    // Skips fields 3 to 13, which leaves the stream at utime.
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    fields >> user >> system;
    return user + system;
}

// The second number in statm is the resident size, counted in pages.
std::uint64_t residentPages(pid_t pid) {
    std::istringstream statm(readWhole(procPath(pid, "statm")));
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident;
}

} // namespace

std::uint64_t ProcessStats::cpuMicroseconds(const std::vector<pid_t>& pids) {
    static const auto ticksPerSecond = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    std::uint64_t ticks = 0;
    for (const pid_t pid : pids) {
        ticks += cpuTicks(pid);
    }
    // Multiplies first to keep fractions of a second: 250 ticks at 100 per second give 2,500,000.
    return ticks * 1'000'000 / ticksPerSecond;
}

std::uint64_t ProcessStats::residentBytes(const std::vector<pid_t>& pids) {
    static const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::uint64_t pages = 0;
    for (const pid_t pid : pids) {
        pages += residentPages(pid);
    }
    return pages * pageSize;
}

std::uint64_t ProcessStats::openFiles(const std::vector<pid_t>& pids) {
    std::uint64_t count = 0;
    for (const pid_t pid : pids) {
        // The directory has one entry per open descriptor; they are counted without being opened.
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(procPath(pid, "fd"))) {
            ++count;
        }
    }
    return count;
}
