#pragma once

#include "QuestionQueue.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The router questions of the tool's runs, one at a time, each on a thread of its own: what a new
// run drops, and whether a question of this run is still open. Use it from the GUI thread.
class RunQuestions {
public:
    // A new run begins: the answers still to come belong to the last one and are dropped, and
    // their questions stop.
    void forget();
    // Asks `work`; `done` runs on the GUI thread once it has ended, unless a new run began
    // meanwhile. A thread that cannot be started leaves the question unasked: the run's verdict
    // stands alone.
    void start(BackgroundCall::Work work, std::function<void()> done);
    // Whether a question of this run is still open.
    bool busy() const { return open_ > 0; }
    // Whether any question is still open, also one of an earlier run.
    bool anyQuestionOpen() const { return calls_.busy(); }

private:
    std::uint64_t run_ = 0;
    std::size_t open_ = 0;
    // Last, so the calls end before what their answers would change.
    QuestionQueue calls_;
};
