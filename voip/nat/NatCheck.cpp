/*
 * Runs the checks the settings ask for and gathers their findings in one report. runChecks finds
 * the server and the local address, checkThePort makes the first exchange and the checks that
 * build on it, and the lifetime search comes last. A NatCheckFailure inside Steps::run costs only
 * that check, while one outside it reaches runNatCheck, which records it for every check asked
 * for. Steps also turns each check's share of the planned time into overall progress.
 */
#include "NatCheck.h"

#include "AddressText.h"
#include "LifetimeSearch.h"
#include "NatBehaviourTests.h"
#include "NatCheckFailure.h"
#include "StunExchange.h"
#include "UdpSocket.h"

#include <netdb.h>

#include <memory>

namespace {

using std::chrono::milliseconds;

sa resolve(const NatCheckSettings& settings) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Asking for datagram sockets alone avoids a repeat of each address per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(settings.stunHost.c_str(),
                                    std::to_string(settings.stunPort).c_str(), &hints, &found);
    if (error != 0 || !found) {
        throw NatCheckFailure("cannot find the STUN service " + settings.stunHost + " (" +
                              ::gai_strerror(error) + ")");
    }
    sa server{};
    // Takes the first address found, of either family, and must do so before the list is freed.
    sa_set_sa(&server, found->ai_addr);
    ::freeaddrinfo(found);
    return server;
}

sa localFor(const NatCheckSettings& settings, const sa& server) {
    sa local{};
    if (settings.localAddress.empty()) {
        // With no address chosen, the any-address must be of the server's family, or the socket
        // could not send to it.
        sa_init(&local, sa_af(&server));
    } else if (sa_set_str(&local, settings.localAddress.c_str(), 0) != 0) {
        throw NatCheckFailure("\"" + settings.localAddress + "\" is not an address");
    }
    sa_set_port(&local, settings.localPort);
    return local;
}

// Runs one check; a failure is recorded under its name and the others go on.
class Steps {
public:
    Steps(const NatCheckSettings& settings, const NatProgress& progress, NatReport& report)
        : progress(progress)
        , report(report) {
        const milliseconds timeout = settings.answerTimeout;
        // The first timeout stands for the exchange in checkThePort. The shares added here must
        // match those passed to run, or progress drifts. With the default settings the sum is 2000
        // + 4000 + 8000 + 2000 + 309000 = 325000 ms.
        planned = timeout;
        planned += settings.mapping ? 2 * timeout : milliseconds{0};
        planned += settings.filtering ? 4 * timeout : milliseconds{0};
        planned += settings.hairpinning ? timeout : milliseconds{0};
        planned += settings.lifetime ? settings.lifetimeBound + 3 * timeout + milliseconds{3000}
                                     : milliseconds{0};
    }

    template <typename Work>
    void run(bool asked, const std::string& name, const std::string& activity, milliseconds share,
             Work work) {
        if (!asked) {
            return;
        }
        tell(activity, 0);
        try {
            // The check reports its own fraction, scaled here to its share: halfway through a
            // lifetime search of 309000 ms out of 325000 adds about 0.48 to what is done.
            work([&](double fraction) { tell(activity, fraction * share / planned); });
        } catch (const NatCheckFailure& failure) {
            report.couldNotRun.push_back({name, failure.what()});
        }
        // Counted after a failure too, so the next check starts at its planned place.
        done += share;
    }

    void failAll(const NatCheckSettings& settings, const std::string& why) {
        // Port preservation is listed here though it never goes through run: it is read straight
        // off the first exchange, so it fails only with that.
        const std::pair<bool, const char*> checks[] = {
            {settings.portPreservation, "port preservation"},
            {settings.mapping, "mapping"},
            {settings.filtering, "filtering"},
            {settings.hairpinning, "hairpinning"},
            {settings.lifetime, "lifetime"}};
        for (const auto& [asked, name] : checks) {
            if (asked) {
                report.couldNotRun.push_back({name, why});
            }
        }
    }

    void tell(const std::string& activity, double more) const {
        if (progress) {
            // Held at 1, so the closing call can pass 1 on top of the time already done.
            progress(std::min(1.0, std::chrono::duration<double>(done) / planned + more), activity);
        }
    }

private:
    const NatProgress& progress;
    NatReport& report;
    milliseconds planned{1};
    milliseconds done{0};
};

// The checks of the port under test itself. Its socket closes before the lifetime search, which
// needs fresh ports only, so the port is free again meanwhile for the phone or a test run.
void checkThePort(const NatCheckSettings& settings, const std::atomic<bool>& cancel, Steps& steps,
                  NatReport& report, const sa& server, const sa& local) {
    const milliseconds timeout = settings.answerTimeout;
    const UdpSocket underTest(local);
    // Read back from the socket, because a localPort of 0 leaves the choice to the system.
    const sa bound = underTest.localAddress();
    report.localPort = sa_port(&bound);
    // The later checks compare against this answer, so without it none of them can run and the
    // throw leaves the function.
    const auto first = exchange(underTest, server, {}, timeout, cancel);
    if (!first) {
        throw NatCheckFailure("no answer came from the STUN service at " + endpointText(server) +
                              " within " + std::to_string(timeout.count()) +
                              " ms: it is down, or UDP to it is blocked on the way");
    }
    report.mappedAddress = hostText(first->mapped);
    report.mappedPort = sa_port(&first->mapped);
    if (settings.routerExternalAddress) {
        // Compared as text, so the router's address must be spelled the way hostText writes it.
        report.secondNat = report.mappedAddress != *settings.routerExternalAddress;
    }
    if (settings.portPreservation) {
        report.portPreserved = report.mappedPort == report.localPort;
    }
    const BehaviourTestContext context{server, *first, timeout, cancel};
    steps.run(settings.mapping, "mapping", "measuring how the router maps", 2 * timeout,
              [&](auto) { report.mapping = measureMapping(underTest, context); });
    // Passes the local address and not the socket under test, which has already sent to the second
    // address if mapping was measured and could let its answers in.
    steps.run(settings.filtering, "filtering", "measuring how the router filters", 4 * timeout,
              [&](auto) { report.filtering = measureFiltering(local, context); });
    steps.run(settings.hairpinning, "hairpinning", "checking hairpinning", timeout,
              [&](auto) { report.hairpinning = measureHairpinning(underTest, local, context); });
}

void runChecks(const NatCheckSettings& settings, const std::atomic<bool>& cancel, Steps& steps,
               NatReport& report) {
    steps.tell("asking the STUN service " + settings.stunHost, 0);
    const sa server = resolve(settings);
    const sa local = localFor(settings, server);
    // A throw from here also skips the lifetime search, which failAll then lists with the rest.
    checkThePort(settings, cancel, steps, report, server, local);
    // Must stay alive until searchLifetimes returns, as the search keeps a reference to it.
    const LifetimeSearchSettings search{server, local, settings.lifetimeStep,
                                        settings.lifetimeBound, settings.answerTimeout};
    steps.run(settings.lifetime, "lifetime", "measuring how long idle mappings live",
              lifetimeSearchLength(search), [&](const auto& progress) {
                  const LifetimeSearchResult found = searchLifetimes(search, cancel, progress);
                  // Both results are stored before the test below, so if only one kind could be
                  // measured its range stays in the report beside the failure.
                  report.lifetimeOneExchange = found.oneExchange;
                  report.lifetimeStream = found.stream;
                  if (!found.oneExchange || !found.stream) {
                      throw NatCheckFailure("the STUN service stopped answering during the search");
                  }
              });
}

} // namespace

NatReport runNatCheck(const NatCheckSettings& settings, const std::atomic<bool>& cancel,
                      const NatProgress& progress) {
    NatReport report;
    Steps steps(settings, progress, report);
    try {
        runChecks(settings, cancel, steps, report);
        steps.tell("done", 1);
    } catch (const NatCheckCancelled&) {
        // Findings stored before the cancel stay in the report, and the unfinished checks are not
        // listed as failures.
        report.cancelled = true;
    } catch (const NatCheckFailure& failure) {
        steps.failAll(settings, failure.what());
    }
    return report;
}
