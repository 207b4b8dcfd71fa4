/*
 * Numbers threads from one shared atomic counter, read once per thread.
 */
#include "ThreadShards.h"

#include <atomic>

std::size_t threadIndex() {
    static std::atomic<std::size_t> threadsSeen{0};
    thread_local const std::size_t index = threadsSeen.fetch_add(1, std::memory_order_relaxed);
    return index;
}
