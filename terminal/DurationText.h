#pragma once

#include <chrono>
#include <string>

// "3 s", "0.5 s": a timeout as people read it.
std::string secondsText(std::chrono::milliseconds time);

// "0.3 ms" below 10 ms, "12 ms" above: a ping's time to its precision that matters.
std::string millisecondsText(std::chrono::microseconds time);

// "40 s", "4 min 10 s", "1 h 24 min": a long wait as people read it, rounded up to its last unit.
std::string roughDurationText(std::chrono::steady_clock::duration time);
