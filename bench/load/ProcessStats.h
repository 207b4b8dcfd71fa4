#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

// What the kernel counts for a set of processes (all their threads): CPU time, resident memory
// and open descriptors, summed.
struct ProcessStats {
    static std::uint64_t cpuMicroseconds(const std::vector<pid_t>& pids);
    static std::uint64_t residentBytes(const std::vector<pid_t>& pids);
    static std::uint64_t openFiles(const std::vector<pid_t>& pids);
};
