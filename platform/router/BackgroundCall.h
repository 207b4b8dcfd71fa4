#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

// Runs blocking work (asking the router) on a thread of its own, then hands `done` to the GUI
// thread through a GuiHandover, the way a listener hands over a datagram: the window goes on
// meanwhile and never waits for the work. The thread is made from the calling thread, so it
// shares its network namespace.
class BackgroundCall {
public:
    using Work = std::function<void(const std::stop_token&)>;

    // Throws std::system_error when no thread can be started.
    BackgroundCall(Work work, std::function<void()> done);
    // Drops `done` if it has not run, and asks the work to stop. Work still going on is left to
    // end by itself: a router that never finishes its answer must not keep the program from
    // ending.
    ~BackgroundCall();
    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    // Whether the thread has ended.
    bool finished() const;
    // Asks the work to stop soon; `done` still runs once it has.
    void stop();

private:
    struct State;

    std::shared_ptr<State> state_;
    std::thread thread_;
};
