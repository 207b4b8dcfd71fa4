#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class GuiHandover;

// The calls that hand-overs carry to the GUI thread, in one queue for all of them: calls from
// different listeners run one at a time, in order. GuiHandover alone serves it; the queue has a
// header of its own so that tests can read how many calls wait.
namespace GuiHandoverQueue {

struct HandedCall {
    GuiHandover* owner;
    std::function<void()> call;
    bool finished = false;
    bool failed = false;
};

struct CallQueue {
    std::mutex mutex;
    std::condition_variable callDue;  // the GUI thread waits on it in serveUntil()
    std::condition_variable callDone; // receiving threads wait on it for their call
    std::deque<std::shared_ptr<HandedCall>> due;
    std::uint64_t handedOver = 0; // since the program started
    // The hand-over that holds the one posted, not yet served wake-up of the GUI thread, if any.
    // A hand-over's queued calls die with it, so it gives the duty away when it closes.
    GuiHandover* wakeupHolder = nullptr;
};

// Never destroyed: exit() may come while receiving threads still wait on it (Qt calls exit() when
// the display goes away), and destroying a condition variable that has waiters never returns.
CallQueue& callQueue();

} // namespace GuiHandoverQueue
