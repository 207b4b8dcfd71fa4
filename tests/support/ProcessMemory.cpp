/*
 * Scans the status file word by word up to the VmRSS: key and takes the number after it.
 */
#include "ProcessMemory.h"

#include <fstream>
#include <string>

std::size_t residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}
