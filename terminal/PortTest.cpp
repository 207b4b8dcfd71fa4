/*
 * Runs a whole port test on the calling thread: it resolves the server, cuts the port list into
 * runs and sleeps before a run when the pacer says so. run() drives runWithRetry(), which makes
 * each attempt through runPaced(), and record() puts each result into the report and hands it to
 * the caller. A non-empty endedBecause_ is the shared stop sign: endTest() sets it, the loop in
 * run() then stops, and the untested ports get it as their reason.
 */
#include "PortTest.h"

#include "PingRun.h"
#include "RefusalMessage.h"
#include "RunPacer.h"

#include <asio/io_context.hpp>

#include <algorithm>
#include <optional>
#include <span>
#include <thread>

using asio::ip::tcp;

namespace {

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

class PortTest {
public:
    PortTest(const PortTestSettings& settings, const PortTestProgress& progress)
        : settings_(settings)
        , progress_(progress)
        , report_{settings.server.text(), settings.timeout, {}, {}} {}

    TestReport run();

private:
    // Makes the run, and again once when the server asks to wait.
    RunResult runWithRetry(std::span<const std::uint16_t> ports, const tcp::endpoint& server);
    RunResult runPaced(std::span<const std::uint16_t> ports, const tcp::endpoint& server);
    bool waitAsAsked(const RefusalNotice& refusal);
    void endTest(const std::string& why);
    void record(const PortResult& port);

    // Both are references to the caller's objects, which must outlive the test.
    const PortTestSettings& settings_;
    const PortTestProgress& progress_;
    RunPacer pacer_{RunPacer::Clock::now()};
    TestReport report_;
    std::string endedBecause_;
};

TestReport PortTest::run() {
    std::string why;
    const auto server = resolve(settings_.server, why);
    if (!server) {
        endTest(why);
    }
    const std::span<const std::uint16_t> all(settings_.ports);
    // Steps by whole runs, with the remainder in the last one: 6 ports make a run of 4 and a run
    // of 2. An unresolved server skips the loop, and the loop below then records all the ports.
    for (std::size_t first = 0; server && first < all.size() && endedBecause_.empty();
         first += MaxPortsPerRun) {
        const auto ports = all.subspan(first, std::min(MaxPortsPerRun, all.size() - first));
        for (PortResult port : runWithRetry(ports, *server).ports) {
            // A port is still NotTested here when its run was refused or could not connect, and
            // endTest() has set the reason by then. Ports that passed or were busy keep their own
            // verdict.
            if (port.verdict == PortVerdict::NotTested) {
                port.reason = endedBecause_;
            }
            record(port);
        }
    }
    // The runs after the end were not made.
    for (std::size_t index = report_.ports.size(); index < all.size(); ++index) {
        record({.port = all[index],
                .verdict = PortVerdict::NotTested,
                .time = {},
                .reason = endedBecause_});
    }
    return report_;
}

RunResult PortTest::runWithRetry(std::span<const std::uint16_t> ports,
                                 const tcp::endpoint& server) {
    bool waited = false;
    while (true) {
        // A retry starts from nothing: the refused attempt's result is dropped, and all ports of
        // the run are bound and asked for again.
        RunResult result = runPaced(ports, server);
        if (result.unreachable) {
            endTest("Could not connect to the test server at " + report_.server + " (" +
                    server.address().to_string() + "): " + *result.unreachable + ".");
            return result;
        }
        if (!result.refusal) {
            return result;
        }
        // The order matters: after one wait, a second refusal ends the test without another note
        // or another change to the pacer.
        if (waited || !waitAsAsked(*result.refusal)) {
            endTest(describeRefusal(*result.refusal));
            return result;
        }
        waited = true;
    }
}

RunResult PortTest::runPaced(std::span<const std::uint16_t> ports, const tcp::endpoint& server) {
    std::this_thread::sleep_for(pacer_.waitBeforeRun(RunPacer::Clock::now()));
    // The clock is read again after the sleep, so the token is charged at the real start. A retry
    // spends one too.
    pacer_.runStarted(RunPacer::Clock::now());
    return runPings(server, ports, settings_.timeout);
}

// False when the server gave no time, or one longer than the test waits.
bool PortTest::waitAsAsked(const RefusalNotice& refusal) {
    if (!waitsFor(refusal.retryAfter)) {
        return false;
    }
    const std::string note = describeRefusal(refusal) + " Waiting " +
                             std::to_string(refusal.retryAfter->count()) + " s, then going on.";
    report_.reasons.push_back(note);
    if (progress_.note) {
        progress_.note(note);
    }
    // Nothing sleeps here; the wait happens in the next runPaced(). When asked for 5 s, the pacer
    // adds its 100 ms margin and makes that run wait 5.1 s, less the time gone by since.
    pacer_.refused(*refusal.retryAfter, RunPacer::Clock::now());
    return true;
}

void PortTest::endTest(const std::string& why) {
    endedBecause_ = why;
    report_.reasons.push_back(why);
}

void PortTest::record(const PortResult& port) {
    report_.ports.push_back(port);
    // Either callback may be left empty, as calling an empty std::function would throw.
    if (progress_.portDone) {
        progress_.portDone(port);
    }
}

} // namespace

bool waitsFor(std::optional<std::chrono::seconds> retryAfter) {
    // The limit is inclusive: 60 s is waited for, 61 s is not.
    return retryAfter && *retryAfter <= MaxRetryWait;
}

TestReport runPortTest(const PortTestSettings& settings, const PortTestProgress& progress) {
    return PortTest(settings, progress).run();
}
