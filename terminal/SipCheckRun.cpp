/*
 * Runs the check on the calling thread while a second thread watches for an interrupt signal and
 * sets the cancel flag that the check was given.
 */
#include "SipCheckRun.h"

#include "InterruptSignals.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

namespace {

constexpr int DonePollMs = 50;

} // namespace

SipCheckReport runSipCheckFromTerminal(const SipCheckSettings& settings,
                                       std::optional<int>& interruptedBy) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
    std::jthread watcher([&] {
        while (!done.load()) {
            pollfd signals{InterruptSignals::readEnd(), POLLIN, 0};
            // The timeout lets the watcher notice `done` within about 50 ms when no signal comes.
            if (::poll(&signals, 1, DonePollMs) == 1) {
                unsigned char number = 0;
                if (::read(signals.fd, &number, 1) == 1) {
                    interruptedBy = number;
                    cancel = true;
                    return;
                }
            }
        }
    });
    SipCheckReport report = runSipCheck(settings, cancel);
    done = true;
    // Joined before returning, so the watcher can no longer write interruptedBy when the caller
    // reads it.
    watcher.join();
    return report;
}
