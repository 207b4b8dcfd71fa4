#pragma once

#include <cstddef>

// Raises this process's soft limit of open files towards `wanted` (at most to the hard limit) and
// gives the limit now in force. Child processes started afterwards inherit it.
std::size_t raiseOpenFileLimit(std::size_t wanted);
