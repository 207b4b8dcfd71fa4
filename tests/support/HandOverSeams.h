#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// Handed-over calls that wait for the GUI thread now.
std::size_t PendingHandOvers();

// Waits, without serving the GUI thread, until `count` handed-over calls wait for it; false when
// that did not happen within five seconds.
bool WaitForPendingHandOvers(std::size_t count);

// While it lives, the receiving thread of `port`, once it has stopped receiving, runs `meanwhile`
// on that thread, so the listener's destruction is still waiting for the thread while `meanwhile`
// hands calls over. Create it while no listener is bound, and let it go only when none is. A test
// that uses it links this file as an object file, whose receivingThreadStopped() then replaces
// the program's.
class HoldStoppedReceiver {
public:
    enum class Release {
        // Once `meanwhile` has returned.
        AfterMeanwhile,
        // Once at least one call has been handed over since `meanwhile` began and the GUI thread
        // has taken every due call, or after five seconds: a destruction that serves no call
        // while it waits shows as servedWhileHeld() false.
        OnceServed,
    };

    HoldStoppedReceiver(std::uint16_t port, std::function<void()> meanwhile, Release release);
    ~HoldStoppedReceiver();
    HoldStoppedReceiver(const HoldStoppedReceiver&) = delete;
    HoldStoppedReceiver& operator=(const HoldStoppedReceiver&) = delete;

    bool servedWhileHeld() const { return served_; }
    // True once the held thread has ended, past the point where its destruction may stop waiting.
    bool threadEnded() const;

private:
    std::atomic<bool> served_{false};
    std::atomic<int> heldThread_{0};
};
