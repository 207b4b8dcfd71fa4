#pragma once

#include <sys/types.h>

#include <cstddef>

// The resident memory of a running process in KiB, read from /proc; 0 when it cannot be read.
std::size_t residentKiB(pid_t pid);
