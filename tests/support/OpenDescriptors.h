#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>

// How many file descriptors this process holds open now, to show that something closed its own.
inline std::size_t openDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}
