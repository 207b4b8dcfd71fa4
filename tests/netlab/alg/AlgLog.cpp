#include "AlgLog.h"

#include <cstdio>

void algLog(const char* transport, const char* direction, const char* what, std::size_t bytes) {
    std::printf("%s %s %s (%zu bytes)\n", transport, direction, what, bytes);
    std::fflush(stdout);
}
