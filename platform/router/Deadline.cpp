#include "Deadline.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace {

// How soon a wait sees that its caller gave up.
constexpr std::chrono::milliseconds StopCheck{50};

} // namespace

Deadline::Deadline(std::chrono::milliseconds limit, std::stop_token stop)
    : Deadline(Clock::now() + limit, std::move(stop)) {}

Deadline::Deadline(Clock::time_point end, std::stop_token stop)
    : end_(end)
    , stop_(std::move(stop)) {}

Deadline Deadline::within(std::chrono::milliseconds limit) const {
    return {std::min(end_, Clock::now() + limit), stop_};
}

bool Deadline::over() const {
    return stop_.stop_requested() || Clock::now() >= end_;
}

std::chrono::milliseconds Deadline::left() const {
    if (stop_.stop_requested())
        return std::chrono::milliseconds(0);
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()));
}

bool Deadline::waitFor(int fd, short events) const {
    while (!over()) {
        pollfd waiting{fd, events, 0};
        const auto slice = std::min(left(), StopCheck);
        const int ready = ::poll(&waiting, 1, static_cast<int>(slice.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}
