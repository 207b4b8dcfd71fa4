#include "GuiHandover.h"

#include <QCoreApplication>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

struct HandedCall {
    const GuiHandover* owner;
    std::function<void()> call;
    bool finished = false;
    bool failed = false;
};

// One queue for all hand-overs: calls from different listeners run one at a time, in order.
struct CallQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<HandedCall>> due;
    std::uint64_t handedOver = 0;
};

// Never destroyed: exit() may come while receiving threads still wait on it (Qt calls exit() when
// the display goes away), and destroying a condition variable that has waiters never returns.
CallQueue& callQueue() {
    static CallQueue* const queue = new CallQueue;
    return *queue;
}

// Runs the oldest due call with the lock released, so the call may hand over, wait or nest.
void runOldest(std::unique_lock<std::mutex>& lock) {
    CallQueue& queue = callQueue();
    const std::shared_ptr<HandedCall> handed = std::move(queue.due.front());
    queue.due.pop_front();
    lock.unlock();
    bool failed = false;
    try {
        handed->call();
    } catch (...) {
        failed = true;
    }
    lock.lock();
    handed->failed = failed;
    handed->finished = true;
    queue.changed.notify_all();
}

} // namespace

GuiHandover::~GuiHandover() {
    close();
}

GuiHandover::Outcome GuiHandover::run(std::function<void()> call) {
    CallQueue& queue = callQueue();
    const auto handed = std::make_shared<HandedCall>(
        HandedCall{.owner = this, .call = std::move(call), .finished = false, .failed = false});
    std::unique_lock lock(queue.mutex);
    if (closed_ || QCoreApplication::instance() == nullptr)
        return Outcome::Closed;
    queue.due.push_back(handed);
    ++queue.handedOver;
    // A GUI thread waiting in serveUntil() sleeps on the queue, not in its event loop.
    queue.changed.notify_all();
    // One wake-up per call, posted in queue order, so no call is left without one. Any event
    // loop of the GUI thread delivers them, nested ones too.
    // By name, not by member pointer: the member-pointer form allocates its call object on this
    // thread for Qt's uninstrumented event queue to hand over, which ThreadSanitizer reports.
    QMetaObject::invokeMethod(this, "serveOldest", Qt::QueuedConnection);
    queue.changed.wait(lock, [&] { return handed->finished || closed_; });
    if (!handed->finished)
        return Outcome::Closed;
    return handed->failed ? Outcome::HandlerFailed : Outcome::Done;
}

void GuiHandover::serveOldest() {
    std::unique_lock lock(callQueue().mutex);
    if (!callQueue().due.empty())
        runOldest(lock);
}

void GuiHandover::close() {
    CallQueue& queue = callQueue();
    const std::lock_guard lock(queue.mutex);
    closed_ = true;
    std::erase_if(queue.due, [this](const auto& handed) { return handed->owner == this; });
    queue.changed.notify_all();
}

void GuiHandover::serveUntil(const std::function<bool()>& done) {
    CallQueue& queue = callQueue();
    std::unique_lock lock(queue.mutex);
    while (!done()) {
        if (queue.due.empty())
            queue.changed.wait(lock);
        else
            runOldest(lock);
    }
    // Calls handed over while the wait was ending run too: their listeners may be destroyed next,
    // which would drop them. Those handed over later are left to the event loop, so a steady stream
    // cannot keep the wait from ending.
    for (std::size_t left = queue.due.size(); left > 0 && !queue.due.empty(); --left)
        runOldest(lock);
}

void GuiHandover::wakeServers() {
    CallQueue& queue = callQueue();
    const std::lock_guard lock(queue.mutex);
    queue.changed.notify_all();
}

std::uint64_t GuiHandover::callsHandedOver() {
    CallQueue& queue = callQueue();
    const std::lock_guard lock(queue.mutex);
    return queue.handedOver;
}

std::size_t GuiHandover::callsPending() {
    CallQueue& queue = callQueue();
    const std::lock_guard lock(queue.mutex);
    return queue.due.size();
}
