/*
 * Runs the NAT check on the calling thread while a second thread waits for a signal. The two share
 * the cancel flag, which the check is handed and the watcher sets. Once the check returns, the
 * progress line is erased and the signal, if one came, is put into the report.
 */
#include "NatRun.h"

#include "InterruptSignals.h"

#include <atomic>
#include <cmath>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

// Back to the start of the line, and erase to its end.
constexpr const char* Erase = "\r\033[K";

// Waits for a signal on InterruptSignals' pipe and cancels the check when one comes.
class SignalWatch {
public:
    explicit SignalWatch(std::atomic<bool>& cancel)
        : thread([this, &cancel](std::stop_token stop) { watch(stop, cancel); }) {}

    std::optional<int> signal() const {
        const int seen = caught.load();
        return seen == 0 ? std::nullopt : std::optional<int>(seen);
    }

private:
    void watch(const std::stop_token& stop, std::atomic<bool>& cancel) {
        pollfd pipe{InterruptSignals::readEnd(), POLLIN, 0};
        unsigned char number = 0;
        while (pipe.fd >= 0 && !stop.stop_requested()) {
            // A stop request does not wake poll(), so the 50 ms limit bounds how long the
            // destructor waits for the thread.
            if (::poll(&pipe, 1, 50) == 1 && ::read(pipe.fd, &number, 1) == 1) {
                caught = number;
                cancel = true;
                return;
            }
        }
    }

    // Must stand before `thread`, which uses it from its start and is joined before it goes.
    std::atomic<int> caught{0};
    std::jthread thread;
};

} // namespace

NatRunReport runNatFromTerminal(const NatCheckSettings& settings, std::ostream& progress,
                                bool progressShown) {
    std::atomic<bool> cancel{false};
    SignalWatch watch(cancel);
    bool drawn = false;
    const auto draw = [&](double fraction, const std::string& activity) {
        if (progressShown) {
            progress << Erase << "port-test: NAT check " << std::lround(fraction * 100) << "%, "
                     << activity << std::flush;
            drawn = true;
        }
    };
    NatRunReport run{settings.stunHost + ":" + std::to_string(settings.stunPort),
                     runNatCheck(settings, cancel, draw), std::nullopt};
    if (drawn) {
        progress << Erase << std::flush;
    }
    run.interruptedBy = watch.signal();
    return run;
}
