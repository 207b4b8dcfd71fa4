#pragma once

#include <cstddef>

// One line on standard output for each message the helper handled, for a failing test to show.
void algLog(const char* transport, const char* direction, const char* what, std::size_t bytes);
