#include "BackgroundCall.h"

#include "GuiHandover.h"

#include <atomic>

// Shared with the thread, which may outlive the call.
struct BackgroundCall::State {
    // Made on the GUI thread; destroyed there once the thread has ended, or never, when the
    // thread is left running: it still calls run(), which returns at once once closed.
    GuiHandover* handover = nullptr;
    std::atomic<bool> finished = false;
};

BackgroundCall::BackgroundCall(std::function<void()> work, std::function<void()> done)
    : state_(std::make_shared<State>()) {
    auto handover = std::make_unique<GuiHandover>();
    state_->handover = handover.get();
    thread_ = std::thread([state = state_, work = std::move(work), done = std::move(done)] {
        try {
            work();
            state->handover->run(done);
        } catch (const std::exception&) {
            // Out of memory in the work: there is nothing to tell, and nothing is told.
        }
        state->finished = true;
    });
    handover.release();
}

BackgroundCall::~BackgroundCall() {
    state_->handover->close();
    if (!state_->finished) {
        thread_.detach();
        return;
    }
    thread_.join();
    delete state_->handover;
}

bool BackgroundCall::finished() const {
    return state_->finished;
}
