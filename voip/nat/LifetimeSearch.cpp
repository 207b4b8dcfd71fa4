/*
 * Measures how long idle NAT mappings live by running its trials side by side in one loop. The
 * Search constructor opens a socket per idle time and kind and starts its opening request. In run,
 * act sends what is due and gives up what is overdue, waitForDatagrams waits for answers or the
 * earliest next action, and readAnswers moves trials on by the answers they got. Transaction ids
 * tie each answer to its trial. Once all trials are Done, rangeOf hands the verdicts of one kind
 * to lifetimeRange.
 */
#include "LifetimeSearch.h"

#include "StunRequest.h"
#include "UdpSocket.h"
#include "Waiting.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Linux counts a UDP flow as a stream once a packet passes more than two seconds after the
// first reply; this leaves a margin for a busy machine.
constexpr milliseconds StreamAfter{3000};
// With a timeout of 2000 ms the sends fall due at 0, 500, 1000 and 1500 ms, which leaves the last
// one 500 ms to be answered.
constexpr int Sends = 4;

// A stream trial takes these in order; a one-exchange trial goes from Opening straight to Idle. An
// opening or refreshing request that stays unanswered leads straight to Done.
enum class Phase { Opening, WaitingToRefresh, Refreshing, Idle, Probing, Done };

// A request sent again every quarter of the timeout, up to four times, until answered.
struct Retries {
    TransactionId id{};
    std::vector<std::uint8_t> bytes;
    int sent = 0;
    SteadyTime next{};
    SteadyTime end{};

    void start(SteadyTime now, milliseconds timeout, const StunAsk& ask = {}) {
        // A new id for each round keeps a late answer to an earlier round from counting for this
        // one.
        id = newTransactionId();
        bytes = bindingRequest(id, ask);
        sent = 0;
        next = now;
        end = now + timeout;
    }
    // Sends when due; the next time this wants to act.
    SteadyTime tick(SteadyTime now, const UdpSocket& from, const sa& to, milliseconds timeout) {
        if (now >= next && sent < Sends) {
            from.sendTo(to, bytes);
            ++sent;
            next = now + timeout / Sends;
        }
        // After the last send only the end is left to wait for, so the caller wakes in time to
        // give up.
        return sent < Sends ? std::min(next, end) : end;
    }
};

struct Trial {
    bool stream;
    milliseconds idle;
    // Kept open from the opening to the probe, since the probe's answer has to come in on the very
    // port whose mapping is tested.
    std::unique_ptr<UdpSocket> socket;
    Phase phase = Phase::Opening;
    sa mapped{};
    SteadyTime wakeAt{};
    Retries request{};
    // The probe's own answer, which the asking socket gets.
    Retries control{};
    std::optional<sa> controlMapped{};
    // Stays Unknown until a probe decides, so lifetimeRange drops a trial that never got as far as
    // probing.
    TrialVerdict verdict = TrialVerdict::Unknown;
};

class Search {
public:
    Search(const LifetimeSearchSettings& settings, const std::atomic<bool>& cancel)
        : settings(settings)
        , cancel(cancel)
        , asking(withPortZero(settings.local)) {
        const auto now = Clock::now();
        for (const bool stream : {false, true}) {
            for (const milliseconds idle : idleLadder(settings.step, settings.bound)) {
                Trial trial{stream, idle,
                            std::make_unique<UdpSocket>(withPortZero(settings.local))};
                trial.request.start(now, settings.timeout);
                trials.push_back(std::move(trial));
            }
        }
    }

    LifetimeSearchResult run(const std::function<void(double)>& progress) {
        const auto began = Clock::now();
        const auto length = lifetimeSearchLength(settings);
        std::vector<int> descriptors{asking.descriptor()};
        for (const Trial& trial : trials) {
            descriptors.push_back(trial.socket->descriptor());
        }
        while (std::any_of(trials.begin(), trials.end(),
                           [](const Trial& t) { return t.phase != Phase::Done; })) {
            SteadyTime wake = Clock::now() + settings.timeout;
            for (Trial& trial : trials) {
                wake = std::min(wake, act(trial, Clock::now()));
            }
            waitForDatagrams(descriptors, wake, cancel);
            readAnswers();
            if (progress) {
                // Progress is time passed over the longest expected length, held at 0.99 so it
                // cannot read as finished while trials are still open.
                progress(std::min(0.99, std::chrono::duration<double>(Clock::now() - began) /
                                            std::chrono::duration<double>(length)));
            }
        }
        return {rangeOf(false), rangeOf(true)};
    }

private:
    static sa withPortZero(sa address) {
        sa_set_port(&address, 0);
        return address;
    }

    // Moves the trial on as its time comes; returns when it next wants to act.
    SteadyTime act(Trial& trial, SteadyTime now) {
        switch (trial.phase) {
        case Phase::Opening:
        case Phase::Refreshing:
            if (now >= trial.request.end) {
                trial.phase = Phase::Done; // no answer: Unknown
                return now + settings.timeout;
            }
            return trial.request.tick(now, *trial.socket, settings.server, settings.timeout);
        case Phase::WaitingToRefresh:
            if (now < trial.wakeAt) {
                return trial.wakeAt;
            }
            trial.phase = Phase::Refreshing;
            trial.request.start(now, settings.timeout);
            // Acts again in the new phase, so the first request goes out now and not after another
            // wait.
            return act(trial, now);
        case Phase::Idle:
            if (now < trial.wakeAt) {
                return trial.wakeAt;
            }
            trial.phase = Phase::Probing;
            trial.request.start(now, settings.timeout, {false, false, sa_port(&trial.mapped)});
            trial.control.start(now, settings.timeout);
            return act(trial, now);
        case Phase::Probing:
            if (now >= trial.request.end) {
                finishProbe(trial);
                return now + settings.timeout;
            }
            if (!trial.controlMapped) {
                // The returned time can be dropped: control and request start at the same moment
                // with the same timeout, so the request's own time wakes the loop for both.
                trial.control.tick(now, asking, settings.server, settings.timeout);
            }
            return trial.request.tick(now, asking, settings.server, settings.timeout);
        case Phase::Done:
            break;
        }
        return now + settings.timeout;
    }

    void finishProbe(Trial& trial) {
        trial.phase = Phase::Done;
        // Only a control answer for the same outside address shows the server answered, and
        // would have answered to the mapping's port.
        const bool controlled =
            trial.controlMapped && sa_cmp(&*trial.controlMapped, &trial.mapped, SA_ADDR);
        trial.verdict = controlled ? TrialVerdict::Gone : TrialVerdict::Unknown;
    }

    void readAnswers() {
        const auto now = Clock::now();
        while (const auto datagram = asking.receive()) {
            const auto reply = readBindingAnswer(datagram->bytes);
            for (Trial& trial : trials) {
                if (reply && trial.phase == Phase::Probing && reply->id == trial.control.id) {
                    trial.controlMapped = reply->mapped;
                }
            }
        }
        for (Trial& trial : trials) {
            while (const auto datagram = trial.socket->receive()) {
                if (const auto reply = readBindingAnswer(datagram->bytes)) {
                    answered(trial, *reply, now);
                }
            }
        }
    }

    void answered(Trial& trial, const StunReply& reply, SteadyTime now) {
        if (reply.id != trial.request.id) {
            return;
        }
        switch (trial.phase) {
        case Phase::Opening:
            trial.mapped = reply.mapped;
            trial.phase = trial.stream ? Phase::WaitingToRefresh : Phase::Idle;
            // The wait counts from the reading of the answer: 3000 ms before a stream's second
            // exchange, or the idle time itself for a one-exchange trial.
            trial.wakeAt = now + (trial.stream ? StreamAfter : trial.idle);
            break;
        case Phase::Refreshing:
            trial.phase = Phase::Idle;
            trial.wakeAt = now + trial.idle;
            break;
        case Phase::Probing:
            trial.phase = Phase::Done;
            // An answer on the trial's socket is proof enough, so the control is not consulted.
            trial.verdict = TrialVerdict::Alive;
            break;
        // Resends share one id, so an answer can come twice. The second finds the trial waiting or
        // Done and must not move wakeAt.
        default:
            break;
        }
    }

    std::optional<NatLifetimeRange> rangeOf(bool stream) const {
        std::vector<TrialResult> results;
        for (const Trial& trial : trials) {
            if (trial.stream == stream) {
                results.push_back({trial.idle, trial.verdict});
            }
        }
        return lifetimeRange(results);
    }

    // Held by reference, as is cancel, so both must outlive the search.
    const LifetimeSearchSettings& settings;
    const std::atomic<bool>& cancel;
    UdpSocket asking;
    std::vector<Trial> trials;
};

} // namespace

std::chrono::milliseconds lifetimeSearchLength(const LifetimeSearchSettings& settings) {
    // Three request rounds (opening, refreshing, probing), the stream wait and the longest idle
    // time: with 2000 ms and 300000 ms that is 309000 ms.
    return 2 * settings.timeout + StreamAfter + settings.timeout + settings.bound;
}

LifetimeSearchResult searchLifetimes(const LifetimeSearchSettings& settings,
                                     const std::atomic<bool>& cancel,
                                     const std::function<void(double)>& progress) {
    return Search(settings, cancel).run(progress);
}
