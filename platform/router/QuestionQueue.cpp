#include "QuestionQueue.h"

#include <exception>
#include <memory>
#include <system_error>
#include <utility>

QuestionQueue::~QuestionQueue() {
    waiting_.clear();
}

void QuestionQueue::add(BackgroundCall::Work work, Done done) {
    waiting_.push_back({std::move(work), std::move(done)});
    startNext();
}

void QuestionQueue::dropAll() {
    waiting_.clear();
    if (running_) {
        running_->stop();
        runningDropped_ = true;
    }
}

bool QuestionQueue::busy() const {
    return running_ || !waiting_.empty();
}

void QuestionQueue::startNext() {
    while (!running_ && !waiting_.empty()) {
        Question next = std::move(waiting_.front());
        waiting_.pop_front();
        // Work that throws (out of memory) still ends, so the next question can start; it has
        // nothing to tell. Set on the work's thread, read after the hand-over.
        auto failed = std::make_shared<bool>(false);
        auto guarded = [work = std::move(next.work), failed](const std::stop_token& stop) {
            try {
                work(stop);
            } catch (const std::exception&) {
                *failed = true;
            }
        };
        try {
            running_ = std::make_unique<BackgroundCall>(
                std::move(guarded), [this, done = next.done, failed] { ended(done, !*failed); });
        } catch (const std::system_error&) {
            next.done(false);
        }
    }
}

// Runs inside the call's own hand-over, so the call is kept until the next one ends.
void QuestionQueue::ended(const Done& done, bool asked) {
    ended_ = std::move(running_);
    const bool dropped = std::exchange(runningDropped_, false);
    startNext();
    if (!dropped)
        done(asked);
}
