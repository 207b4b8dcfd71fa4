#include "BackgroundCall.h"

#include "GuiHandover.h"

#include <atomic>

// Shared with the thread, which may outlive the call.
struct BackgroundCall::State {
    enum Phase { Running, Finished, Abandoned };

    // Made on the GUI thread and deleted there: by the call once the thread has finished, or
    // later, once the thread of an abandoned call finishes. Until then the thread may still call
    // run(), which returns at once once closed.
    GuiHandover* handover = nullptr;
    // Whichever of the thread and the call comes second sees the other's mark.
    std::atomic<Phase> phase = Running;
    std::stop_source stop;
};

BackgroundCall::BackgroundCall(Work work, std::function<void()> done)
    : state_(std::make_shared<State>()) {
    auto handover = std::make_unique<GuiHandover>();
    state_->handover = handover.get();
    thread_ = std::thread([state = state_, work = std::move(work), done = std::move(done)] {
        try {
            work(state->stop.get_token());
            state->handover->run(done);
        } catch (const std::exception&) {
            // Out of memory in the work: there is nothing to tell, and nothing is told.
        }
        if (state->phase.exchange(State::Finished) == State::Abandoned)
            state->handover->deleteLater();
    });
    handover.release();
}

BackgroundCall::~BackgroundCall() {
    stop();
    state_->handover->close();
    if (state_->phase.exchange(State::Abandoned) == State::Running) {
        thread_.detach();
        return;
    }
    thread_.join();
    delete state_->handover;
}

bool BackgroundCall::finished() const {
    return state_->phase == State::Finished;
}

void BackgroundCall::stop() {
    state_->stop.request_stop();
}
