#pragma once

#include <atomic>
#include <chrono>
#include <span>

using SteadyTime = std::chrono::steady_clock::time_point;

// Blocks until a datagram waits on one of `descriptors` or `until` has come; looks at `cancel`
// every few tens of milliseconds and throws NatCheckCancelled when it is set.
void waitForDatagrams(std::span<const int> descriptors, SteadyTime until,
                      const std::atomic<bool>& cancel);
