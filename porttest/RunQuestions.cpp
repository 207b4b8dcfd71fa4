/*
 * Stamps each question with its run's number, so a late answer neither calls done nor lowers the
 * count that forget reset.
 */
#include "RunQuestions.h"

void RunQuestions::forget() {
    ++run_;
    open_ = 0;
    calls_.dropAll();
}

void RunQuestions::start(BackgroundCall::Work work, std::function<void()> done) {
    ++open_;
    calls_.add(std::move(work), [this, run = run_, done = std::move(done)](bool asked) {
        if (run != run_)
            return;
        --open_;
        if (asked)
            done();
    });
}
