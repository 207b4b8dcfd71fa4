#pragma once

#include "RunPacer.h"

#include <chrono>
#include <cstddef>

// How long `runs` runs take at most, from `now`: each lasts its whole `timeout` (every port
// fails), at most `atOnce` go at a time, and each starts as soon as `pacer` and a free place let
// it (`atOnce` at least 1). A copy of the test's own pacer, so the estimate paces as the test
// does.
RunPacer::Clock::duration longestDuration(RunPacer pacer, std::size_t runs,
                                          std::chrono::milliseconds timeout, std::size_t atOnce,
                                          RunPacer::Clock::time_point now);
