#include "ConnectionTimeLimit.h"

#include <sys/socket.h>

#include <algorithm>

ConnectionTimeLimit::ConnectionTimeLimit(std::chrono::milliseconds limit)
    : limit(limit)
    , watcher([this](std::stop_token stop) { watch(stop); }) {}

void ConnectionTimeLimit::opened(int fd) {
    {
        const std::lock_guard lock(mutex);
        endsAt[fd] = Clock::now() + limit;
    }
    wake.notify_one();
}

void ConnectionTimeLimit::closed(int fd) {
    const std::lock_guard lock(mutex);
    endsAt.erase(fd);
}

void ConnectionTimeLimit::watch(std::stop_token stop) {
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        if (endsAt.empty()) {
            wake.wait(lock, stop, [this] { return !endsAt.empty(); });
            continue;
        }
        const auto first =
            std::min_element(endsAt.begin(), endsAt.end(), [](const auto& one, const auto& other) {
                return one.second < other.second;
            });
        if (const auto until = first->second; Clock::now() < until) {
            // A copy: the entry may go while the lock is released. Woken early by a connection
            // that started since, which ends later than this one.
            wake.wait_until(lock, stop, until, [] { return false; });
            continue;
        }
        // Under the lock, so closed() cannot return, and the descriptor be closed, meanwhile.
        ::shutdown(first->first, SHUT_RDWR);
        endsAt.erase(first);
    }
}
