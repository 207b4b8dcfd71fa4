#include "GuiHandover.h"

#include "GuiHandoverQueue.h"

#include <QCoreApplication>

using GuiHandoverQueue::CallQueue;
using GuiHandoverQueue::callQueue;
using GuiHandoverQueue::HandedCall;

CallQueue& GuiHandoverQueue::callQueue() {
    static CallQueue* const queue = new CallQueue;
    return *queue;
}

namespace {

// Under the queue's lock: makes sure a wake-up is on its way while calls are due. Posted to the
// owner of the oldest call, which stays alive while its call is due.
void postWakeUpIfNeeded() {
    CallQueue& queue = callQueue();
    if (queue.wakeupHolder != nullptr || queue.due.empty())
        return;
    GuiHandover* const holder = queue.due.front()->owner;
    queue.wakeupHolder = holder;
    // By name, not by member pointer or with an event of ours: either allocates on this thread
    // what Qt's uninstrumented event queue hands over, which ThreadSanitizer reports.
    QMetaObject::invokeMethod(holder, "serveOldest", Qt::QueuedConnection);
}

// Runs the oldest due call with the lock released, so the call may hand over, wait or nest. The
// calls behind it get their wake-up first: a call that opens a modal loop serves them there, not
// once it returns.
void runOldest(std::unique_lock<std::mutex>& lock) {
    CallQueue& queue = callQueue();
    const std::shared_ptr<HandedCall> handed = std::move(queue.due.front());
    queue.due.pop_front();
    postWakeUpIfNeeded();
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
    queue.callDone.notify_all();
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
    queue.callDue.notify_one();
    // A wake-up already posted and not yet served will serve this call in its turn: each served
    // wake-up posts the next while calls remain. Any event loop of the GUI thread delivers them,
    // nested ones too.
    postWakeUpIfNeeded();
    queue.callDone.wait(lock, [&] { return handed->finished || closed_; });
    if (!handed->finished)
        return Outcome::Closed;
    return handed->failed ? Outcome::HandlerFailed : Outcome::Done;
}

void GuiHandover::serveOldest() {
    CallQueue& queue = callQueue();
    std::unique_lock lock(queue.mutex);
    // Released before the call runs, so calls handed over meanwhile (the call may open a modal
    // loop) get a wake-up of their own.
    if (queue.wakeupHolder == this)
        queue.wakeupHolder = nullptr;
    if (!queue.due.empty())
        runOldest(lock);
    postWakeUpIfNeeded();
}

void GuiHandover::close() {
    CallQueue& queue = callQueue();
    const std::lock_guard lock(queue.mutex);
    closed_ = true;
    std::erase_if(queue.due, [this](const auto& handed) { return handed->owner == this; });
    if (queue.wakeupHolder == this) {
        queue.wakeupHolder = nullptr;
        postWakeUpIfNeeded();
    }
    queue.callDone.notify_all();
}

void GuiHandover::serveUntil(const std::function<bool()>& done) {
    CallQueue& queue = callQueue();
    std::unique_lock lock(queue.mutex);
    while (!done()) {
        if (queue.due.empty())
            queue.callDue.wait(lock);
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
    queue.callDue.notify_all();
}
