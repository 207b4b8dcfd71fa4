#include "PortTest.h"

#include "InterruptSignals.h"
#include "PingRun.h"
#include "RefusalMessage.h"
#include "RunPacer.h"
#include "ServerRoutes.h"
#include "TestDuration.h"

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include <fcntl.h>
#include <sys/resource.h>

using asio::ip::tcp;
using Clock = RunPacer::Clock;

namespace {

// Runs at the server's default pace (a run every 2 s) for the longest timeout (60 s), and the
// burst.
constexpr std::size_t MostRunsAtOnce = 40;
// Descriptors kept for everything but the runs: the standard ones, the signals' pipe, the
// resolver's.
constexpr rlim_t DescriptorsKept = 16;

// The server's IPv4 address: the listeners are IPv4, and the server pings the address the
// connection came from.
std::optional<tcp::endpoint> resolve(const ServerAddress& server, std::string& why) {
    asio::io_context io;
    tcp::resolver resolver(io);
    std::error_code error;
    const auto addresses = resolver.resolve(tcp::v4(), server.host, std::to_string(server.port),
                                            tcp::resolver::numeric_service, error);
    // A lookup that succeeds with no address becomes an error here, because the return below
    // dereferences the first entry.
    if (!error && addresses.empty()) {
        error = asio::error::host_not_found;
    }
    if (error) {
        why = "Could not find the test server " + server.host + ": " + error.message() + ".";
        return std::nullopt;
    }
    return addresses.begin()->endpoint();
}

// Where a test's runs go: the server in the test's own family, and its IPv6 address beside it
// where both ends have one.
struct Destinations {
    tcp::endpoint server;
    // This computer's address the runs go from; none for IPv4, where the system's pick is the
    // address the router forwards to.
    std::optional<asio::ip::address> source;
    bool overIpv6 = false;
    std::optional<Ipv6Path> beside;
    std::optional<std::string> noIpv6;
};

std::optional<Destinations> overIpv6Only(const ServerRoutes& routes, const ServerAddress& server,
                                         std::string& why) {
    if (!routes.ipv6) {
        why =
            routes.noIpv6.value_or("Could not find the test server " + server.host + " over IPv6.");
        return std::nullopt;
    }
    return Destinations{.server = routes.ipv6->server,
                        .source = routes.ipv6->source,
                        .overIpv6 = true,
                        .beside = {},
                        .noIpv6 = {}};
}

// A computer that reaches the server over IPv6 only is tested there; every other one over IPv4
// as always, with IPv6 beside it.
std::optional<Destinations> destinationsOf(const PortTestSettings& settings, std::string& why) {
    const ServerRoutes routes = settings.family == IpFamily::V4
                                    ? ServerRoutes{}
                                    : findServerRoutes(settings.server.host, settings.server.port);
    if (settings.family == IpFamily::V6 || (!routes.ipv4 && routes.ipv6)) {
        return overIpv6Only(routes, settings.server, why);
    }
    const auto server = resolve(settings.server, why);
    if (!server) {
        return std::nullopt;
    }
    return Destinations{.server = *server,
                        .source = {},
                        .overIpv6 = false,
                        .beside = routes.onThisComputer ? std::nullopt : routes.ipv6,
                        .noIpv6 = routes.noIpv6};
}

// One run's ports, and once it has ended for good, what it found.
struct Batch {
    std::span<const std::uint16_t> ports;
    std::optional<std::vector<PortResult>> results;
    bool retried;
    // Made over IPv6 beside the test's own runs: what befalls it ends nothing else.
    bool beside;
};

class PortTest {
public:
    PortTest(const PortTestSettings& settings, const PortTestProgress& progress)
        : settings_(settings)
        , progress_(progress)
        , report_{settings.server.text(), settings.timeout, {}, {}, {}, false, {}, {}} {}

    TestReport run();

private:
    void startRuns();
    void startRun(std::size_t batch);
    void waitForPace(Clock::duration wait);
    void connectionEnded(bool served);
    void runFinished(std::size_t batch, RunResult result);
    bool retryAsAsked(std::size_t batch, const RunResult& result);
    bool waitAsAsked(const RefusalNotice& refusal);
    void watchSignals();
    void interrupted(int signal);
    void endTest(const std::string& why);
    void endIfDone();
    void recordFinished();
    void record(const PortResult& port, bool beside);
    void runEnded(const RunResult& result, std::vector<PortResult>& ports);
    void besideEnded(const RunResult& result, std::vector<PortResult>& ports) const;
    TestPace pace() const;

    const PortTestSettings& settings_;
    const PortTestProgress& progress_;
    const std::size_t runsAtOnce_ = maxRunsAtOnce();
    asio::io_context io_;
    asio::steady_timer paceTimer_{io_};
    bool paceTimerSet_ = false;
    asio::posix::stream_descriptor signals_{io_};
    unsigned char signal_ = 0;
    Destinations to_;
    std::vector<Batch> batches_;
    std::set<std::size_t> toRun_; // batches in order; a refused one goes back in its place
    // Every run made, kept until the loop has ended: a run's handlers may still be queued.
    std::vector<std::unique_ptr<PingRun>> runs_;
    std::size_t connectionsOpen_ = 0;
    std::size_t runsOpen_ = 0;
    std::size_t runsDone_ = 0;
    std::size_t recorded_ = 0; // batches whose ports are in the report
    bool served_ = false;      // the server has served a run: runs may go side by side
    Clock::time_point waitAnnouncedUntil_;
    RunPacer pacer_{Clock::now()};
    TestReport report_;
    std::string endedBecause_;
};

TestReport PortTest::run() {
    std::string why;
    const auto destinations = destinationsOf(settings_, why);
    const std::span<const std::uint16_t> all(settings_.ports);
    for (const bool beside : {false, true}) {
        if (beside && !(destinations && destinations->beside)) {
            break;
        }
        for (std::size_t first = 0; first < all.size(); first += MaxPortsPerRun) {
            batches_.push_back(
                {.ports = all.subspan(first, std::min(MaxPortsPerRun, all.size() - first)),
                 .results = {},
                 .retried = false,
                 .beside = beside});
            toRun_.insert(toRun_.end(), batches_.size() - 1);
        }
    }
    if (destinations) {
        to_ = *destinations;
        report_.overIpv6 = to_.overIpv6;
        report_.noIpv6 = to_.noIpv6;
        if (progress_.paced) {
            progress_.paced(pace());
        }
        watchSignals();
        startRuns();
        io_.run();
    } else {
        endTest(why);
    }
    // The runs not made.
    for (Batch& batch : batches_) {
        if (!batch.results) {
            batch.results.emplace();
            for (const std::uint16_t port : batch.ports) {
                batch.results->push_back({.port = port,
                                          .verdict = PortVerdict::NotTested,
                                          .time = {},
                                          .reason = endedBecause_});
            }
        }
    }
    recordFinished();
    return report_;
}

void PortTest::startRuns() {
    while (endedBecause_.empty() && !toRun_.empty() &&
           connectionsOpen_ < (served_ ? MaxConnectionsAtOnce : 1) && runsOpen_ < runsAtOnce_) {
        const auto now = Clock::now();
        if (const auto wait = pacer_.waitBeforeRun(now); wait > Clock::duration::zero()) {
            waitForPace(wait);
            return;
        }
        pacer_.runStarted(now);
        const std::size_t batch = *toRun_.begin();
        toRun_.erase(toRun_.begin());
        startRun(batch);
    }
}

void PortTest::startRun(std::size_t batch) {
    runs_.push_back(std::make_unique<PingRun>(io_, batches_[batch].ports, settings_.timeout));
    ++connectionsOpen_;
    ++runsOpen_;
    const bool beside = batches_[batch].beside;
    runs_.back()->start(
        beside ? to_.beside->server : to_.server,
        {.connectionEnded = [this](bool served) { connectionEnded(served); },
         .finished = [this, batch](RunResult result) { runFinished(batch, std::move(result)); }},
        beside ? asio::ip::address(to_.beside->source) : to_.source);
}

void PortTest::waitForPace(Clock::duration wait) {
    if (paceTimerSet_) {
        return;
    }
    paceTimerSet_ = true;
    paceTimer_.expires_after(wait);
    paceTimer_.async_wait([this](const std::error_code& error) {
        paceTimerSet_ = false;
        if (!error) {
            startRuns();
        }
    });
}

// A connection the server served makes room at once; after any other, the run's end says first
// whether the server asks to wait.
void PortTest::connectionEnded(bool served) {
    --connectionsOpen_;
    if (served) {
        served_ = true;
        startRuns();
    }
}

void PortTest::runFinished(std::size_t batch, RunResult result) {
    --runsOpen_;
    if (!retryAsAsked(batch, result)) {
        if (batches_[batch].beside) {
            besideEnded(result, result.ports);
        } else {
            runEnded(result, result.ports);
        }
        batches_[batch].results = std::move(result.ports);
        ++runsDone_;
        recordFinished();
        if (progress_.paced) {
            progress_.paced(pace());
        }
    }
    startRuns();
    endIfDone();
}

// A run of the test's own that could not be made ends the test.
void PortTest::runEnded(const RunResult& result, std::vector<PortResult>& ports) {
    if (result.unreachable) {
        endTest("Could not connect to the test server at " + report_.server + " (" +
                to_.server.address().to_string() + "): " + *result.unreachable + ".");
    } else if (result.refusal) {
        endTest(describeRefusal(*result.refusal));
    }
    for (PortResult& port : ports) {
        if (port.verdict == PortVerdict::NotTested) {
            port.reason = endedBecause_;
        }
    }
}

// The run over IPv6 beside the test's own tells why its ports were not tested, and the test
// goes on.
void PortTest::besideEnded(const RunResult& result, std::vector<PortResult>& ports) const {
    std::string why = endedBecause_;
    if (result.unreachable) {
        why = "could not connect to the test server at [" +
              to_.beside->server.address().to_string() +
              "]:" + std::to_string(to_.beside->server.port()) + ": " + *result.unreachable;
    } else if (result.refusal) {
        why = describeRefusal(*result.refusal);
    }
    for (PortResult& port : ports) {
        if (port.verdict == PortVerdict::NotTested) {
            port.reason = why;
        }
    }
}

// A run refused with a time to wait goes back to be made again, once.
bool PortTest::retryAsAsked(std::size_t batch, const RunResult& result) {
    Batch& refused = batches_[batch];
    if (!result.refusal || refused.retried || !endedBecause_.empty() ||
        !waitAsAsked(*result.refusal)) {
        return false;
    }
    refused.retried = true;
    toRun_.insert(batch);
    return true;
}

// False when the server gave no time, or one longer than the test waits. Runs that were on
// their way when the first refusal came are refused alike: their wait is told once.
bool PortTest::waitAsAsked(const RefusalNotice& refusal) {
    if (!waitsFor(refusal.retryAfter)) {
        return false;
    }
    const auto now = Clock::now();
    if (now >= waitAnnouncedUntil_) {
        waitAnnouncedUntil_ = now + *refusal.retryAfter;
        const std::string note = describeRefusal(refusal) + " Waiting " +
                                 std::to_string(refusal.retryAfter->count()) + " s, then going on.";
        report_.reasons.push_back(note);
        if (progress_.note) {
            progress_.note(note);
        }
    }
    pacer_.refused(*refusal.retryAfter, now);
    return true;
}

void PortTest::watchSignals() {
    const int readEnd = InterruptSignals::readEnd();
    const int own = readEnd < 0 ? -1 : ::fcntl(readEnd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return; // no pipe: the signals keep their default action
    }
    signals_.assign(own);
    signals_.async_read_some(asio::buffer(&signal_, 1),
                             [this](const std::error_code& error, std::size_t size) {
                                 if (!error && size == 1) {
                                     interrupted(signal_);
                                 }
                             });
}

void PortTest::interrupted(int signal) {
    report_.interruptedBy = signal;
    endedBecause_ = "Interrupted by " + InterruptSignals::nameOf(signal) + ".";
    report_.reasons.push_back(endedBecause_);
    paceTimer_.cancel();
    for (const auto& run : runs_) {
        run->interrupt();
    }
    endIfDone();
}

void PortTest::endTest(const std::string& why) {
    if (endedBecause_.empty()) {
        endedBecause_ = why;
        report_.reasons.push_back(why);
    }
}

// The loop ends with the last run, or with the last one open once no more are to be made.
void PortTest::endIfDone() {
    if (runsOpen_ == 0 && (toRun_.empty() || !endedBecause_.empty())) {
        io_.stop();
    }
}

// Ports go into the report in the order the command line named them, so a run that ends before
// an earlier one waits for it.
void PortTest::recordFinished() {
    for (; recorded_ < batches_.size() && batches_[recorded_].results; ++recorded_) {
        for (const PortResult& port : *batches_[recorded_].results) {
            record(port, batches_[recorded_].beside);
        }
    }
}

void PortTest::record(const PortResult& port, bool beside) {
    if (beside) {
        report_.ipv6Ports.push_back(port);
        return;
    }
    report_.ports.push_back(port);
    if (progress_.portDone) {
        progress_.portDone(port);
    }
}

TestPace PortTest::pace() const {
    const std::size_t left = batches_.size() - runsDone_;
    return {.ports = settings_.ports.size(),
            .runs = batches_.size(),
            .runsDone = runsDone_,
            .left = longestDuration(pacer_, left, settings_.timeout, runsAtOnce_, Clock::now())};
}

} // namespace

bool waitsFor(std::optional<std::chrono::seconds> retryAfter) {
    // The limit is inclusive: 60 s is waited for, 61 s is not.
    return retryAfter && *retryAfter <= MaxRetryWait;
}

std::size_t maxRunsAtOnce() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        return MostRunsAtOnce;
    }
    // Each run holds a listener per port and its connection.
    const rlim_t perRun = MaxPortsPerRun + 1;
    const rlim_t room = files.rlim_cur > DescriptorsKept ? files.rlim_cur - DescriptorsKept : 0;
    return std::clamp<std::size_t>(room / perRun, 1, MostRunsAtOnce);
}

TestReport runPortTest(const PortTestSettings& settings, const PortTestProgress& progress) {
    return PortTest(settings, progress).run();
}
