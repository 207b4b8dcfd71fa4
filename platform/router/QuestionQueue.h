#pragma once

#include "BackgroundCall.h"

#include <deque>
#include <functional>
#include <memory>

// The router's questions, one at a time: each on a thread of its own (a BackgroundCall), the
// next started only once the one before has ended, so questions never stack up however often
// they are asked. Use it from the GUI thread.
class QuestionQueue {
public:
    // `done` runs on the GUI thread once the work has ended: with true, or with false when no
    // thread could be started for it or it failed.
    using Done = std::function<void(bool asked)>;

    QuestionQueue() = default;
    // Drops what waits and asks the running work to stop; it ends by itself.
    ~QuestionQueue();
    QuestionQueue(const QuestionQueue&) = delete;
    QuestionQueue& operator=(const QuestionQueue&) = delete;

    // Runs `work` now, or once the work before it has ended.
    void add(BackgroundCall::Work work, Done done);
    // Drops the work that waits, and asks the running work to stop; `done` of neither runs.
    void dropAll();
    // Whether work runs or waits.
    bool busy() const;

private:
    struct Question {
        BackgroundCall::Work work;
        Done done;
    };

    void startNext();
    void ended(const Done& done, bool asked);

    std::deque<Question> waiting_;
    bool runningDropped_ = false;
    // The call whose `done` ran last: its thread ends right after.
    std::unique_ptr<BackgroundCall> ended_;
    std::unique_ptr<BackgroundCall> running_;
};
