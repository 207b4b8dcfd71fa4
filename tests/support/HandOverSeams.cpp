/*
 * Runs a test's code on a receiving thread at the moment it stops, while that thread is still
 * alive. HoldStoppedReceiver stores a callback, receivingThreadStopped() calls it on the stopping
 * thread, and the waits poll the hand-over queue under its mutex.
 */
#include "HandOverSeams.h"

#include "GuiHandoverQueue.h"
#include "ReceivingThreadStopped.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr auto WaitLimit = std::chrono::seconds(5);
constexpr auto PollInterval = std::chrono::milliseconds(1);

// Set only while no receiving thread runs; each reads it as it stops.
std::function<void(std::uint16_t port)> whenStopped;

std::uint64_t handOversSoFar() {
    GuiHandoverQueue::CallQueue& queue = GuiHandoverQueue::callQueue();
    const std::lock_guard lock(queue.mutex);
    return queue.handedOver;
}

bool pollUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
    // The condition is tested before the deadline, so one that already holds gives true without a
    // sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}

} // namespace

void receivingThreadStopped(std::uint16_t port) {
    if (whenStopped)
        whenStopped(port);
}

std::size_t PendingHandOvers() {
    GuiHandoverQueue::CallQueue& queue = GuiHandoverQueue::callQueue();
    const std::lock_guard lock(queue.mutex);
    return queue.due.size();
}

bool WaitForPendingHandOvers(std::size_t count) {
    return pollUntil([count] { return PendingHandOvers() >= count; });
}

HoldStoppedReceiver::HoldStoppedReceiver(std::uint16_t port, std::function<void()> meanwhile,
                                         Release release) {
    whenStopped = [this, port, release, meanwhile = std::move(meanwhile)](std::uint16_t stopped) {
        // Threads of other ports go on without being held.
        if (stopped != port)
            return;
        heldThread_ = static_cast<int>(::gettid());
        // Counted before meanwhile() runs, so that its own calls are included. An empty queue
        // alone would also pass when nothing had been handed over: with 7 before, the count must
        // reach 8 and the queue be empty.
        const std::uint64_t before = handOversSoFar();
        meanwhile();
        if (release == Release::OnceServed)
            served_ = pollUntil(
                [before] { return handOversSoFar() > before && PendingHandOvers() == 0; });
    };
}

HoldStoppedReceiver::~HoldStoppedReceiver() {
    // The callback captures this, so it must not outlive the object.
    whenStopped = nullptr;
}

// A thread id of 0 means no thread has been held yet, which gives false.
bool HoldStoppedReceiver::threadEnded() const {
    // A thread that has ended is gone from the process's task list, even before it is joined.
    return heldThread_ != 0 &&
           !std::filesystem::exists("/proc/self/task/" + std::to_string(heldThread_.load()));
}
