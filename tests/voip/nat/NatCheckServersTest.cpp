// The NAT check against real RFC 5780 STUN servers on loopback addresses: Debian's coturn and
// port-test-server's responder. Without a NAT in between, every check must find the open case;
// the lab's router rows show the others.
#include "CoturnProcess.h"
#include "LoopbackAddress.h"
#include "LoopbackPorts.h"
#include "NatCheck.h"
#include "OpenDescriptors.h"
#include "ProgramRun.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string Client = "127.0.0.1";

// One STUN server with two addresses, for as long as it lives.
class StunService {
public:
    // Tests own a service through a pointer to this base, so the destructor must be virtual for
    // the derived class's server process to be destroyed with it.
    virtual ~StunService() = default;
    virtual std::string host() const = 0;
    virtual std::uint16_t port() const = 0;
};

class Coturn final : public StunService {
public:
    Coturn()
        : process("127.0.0.4", "127.0.0.5") {}
    std::string host() const override { return "127.0.0.4"; }
    std::uint16_t port() const override { return process.port(); }

private:
    CoturnProcess process;
};

class OurResponder final : public StunService {
public:
    // Without the second address the responder is started with one address only, which the case of
    // the missing second address needs.
    explicit OurResponder(bool secondAddress = true)
        : ports(FreeUdpPortRange(2))
        , process(arguments(secondAddress)) {}
    std::string host() const override { return "127.0.0.2"; }
    std::uint16_t port() const override { return ports[0]; }

private:
    // Called from the constructor's initializer list, so it may read only members that are already
    // built: ports, and not process.
    std::vector<std::string> arguments(bool secondAddress) const {
        std::vector<std::string> all{"--stun",
                                     "127.0.0.2",
                                     "--stun-port",
                                     std::to_string(ports[0]),
                                     "--stun-alternate-port",
                                     std::to_string(ports[1])};
        if (secondAddress) {
            all.insert(all.end(), {"--stun-second-address", "127.0.0.3"});
        }
        return all;
    }
    // Must stay declared before process: members are built in the order of their declaration, and
    // the process's arguments are made from these two ports.
    std::vector<std::uint16_t> ports;
    ServerProcess process;
};

// Short waits keep a run to seconds. Tests adjust the returned copy for what they need, such as a
// longer bound or no lifetime check.
NatCheckSettings quickSettings(const StunService& service) {
    NatCheckSettings settings;
    settings.stunHost = service.host();
    settings.stunPort = service.port();
    settings.localAddress = Client;
    // A port chosen beforehand, so that expectOpenPath can compare the port seen outside with it,
    // and a test can occupy it before the run.
    settings.localPort = FreeUdpPort();
    settings.lifetimeStep = 100ms;
    settings.lifetimeBound = 400ms;
    settings.answerTimeout = 1000ms;
    return settings;
}

// Gives each check with its reason on a line of its own, for the message of a failed expectation.
std::string failures(const NatReport& report) {
    std::string text;
    for (const auto& failure : report.couldNotRun) {
        text += failure.check + ": " + failure.why + "\n";
    }
    return text;
}

// Nothing rewrites packets on loopback, so the address and port the server saw must be the
// client's own. An ASSERT in here returns from this helper only, and the calling test goes on.
void expectOpenPath(const NatReport& report, const NatCheckSettings& settings) {
    EXPECT_TRUE(report.couldNotRun.empty()) << failures(report);
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(report.mappedAddress, Client);
    EXPECT_EQ(report.mappedPort, settings.localPort);
    EXPECT_EQ(report.portPreserved, true);
    EXPECT_EQ(report.mapping, NatBehaviour::EndpointIndependent);
    EXPECT_EQ(report.filtering, NatBehaviour::EndpointIndependent);
    EXPECT_EQ(report.hairpinning, true);
    for (const auto& lifetime : {report.lifetimeOneExchange, report.lifetimeStream}) {
        ASSERT_TRUE(lifetime);
        // The mapping outlives every wait, so the longest wait, the bound, is the last time alive
        // and no time gone is known.
        EXPECT_EQ(lifetime->aliveAfter, settings.lifetimeBound);
        EXPECT_FALSE(lifetime->goneAfter);
    }
}

// Makes a new service for each call; a name other than coturn gives our own responder. The suite's
// parameters are names, so a server starts only once its test runs.
std::unique_ptr<StunService> serviceNamed(const std::string& name) {
    if (name == "coturn") {
        return std::make_unique<Coturn>();
    }
    return std::make_unique<OurResponder>();
}

class NatCheckServersTest : public testing::TestWithParam<std::string> {};

TEST_P(NatCheckServersTest, FindsTheOpenPathOfLoopback) {
    const auto service = serviceNamed(GetParam());
    const NatCheckSettings settings = quickSettings(*service);
    std::atomic<bool> cancel{false};
    std::vector<std::pair<double, std::string>> progress;
    const auto began = std::chrono::steady_clock::now();
    // The callback keeps every report of progress in order, for the checks on the sequence below.
    const NatReport report =
        runNatCheck(settings, cancel, [&](double fraction, const std::string& what) {
            progress.emplace_back(fraction, what);
        });
    expectOpenPath(report, settings);
    // What it says lived that long was waited for: a stream's trials make their second exchange
    // three seconds after the first, then wait their idle time.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 3s + settings.lifetimeBound);
    // Has to be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, 1.0);
    // The fraction may stand still between two reports but must not fall; the message names the
    // activity at which it did.
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i].first, progress[i - 1].first) << progress[i].second;
    }
    // Each activity must be reported at least once in exactly these words; their order is not
    // checked here.
    for (const char* activity :
         {"measuring how the router maps", "measuring how the router filters",
          "checking hairpinning", "measuring how long idle mappings live"}) {
        EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [&](const auto& step) {
            return step.second == activity;
        })) << activity;
    }
}

// The last argument names each test after its parameter, so a failure shows the server and not an
// index. GoogleTest wants such names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, NatCheckServersTest, testing::Values("coturn", "ours"),
                         [](const auto& info) { return info.param; });

// coturn's own client agrees with ours on what our responder shows it.
TEST(NatCheckAgreement, TurnutilsNatdiscoveryAgreesAgainstOurResponder) {
    OurResponder service;
    // Here -m asks for the mapping test and -f for the filtering test, the two findings compared
    // with ours afterwards.
    const auto run = ProgramRun::run({"turnutils_natdiscovery", "-m", "-f", "-P", "-p",
                                      std::to_string(service.port()), service.host()},
                                     {}, 60s);
    EXPECT_NE(run.output.find("NAT with Endpoint Independent Mapping!"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("NAT with Endpoint Independent Filtering!"), std::string::npos)
        << run.output;
    std::atomic<bool> cancel{false};
    NatCheckSettings settings = quickSettings(service);
    // The other client is asked only about mapping and filtering, so the seconds of waiting for
    // lifetimes are spared.
    settings.lifetime = false;
    const NatReport report = runNatCheck(settings, cancel);
    EXPECT_EQ(report.mapping, NatBehaviour::EndpointIndependent) << failures(report);
    EXPECT_EQ(report.filtering, NatBehaviour::EndpointIndependent);
}

TEST(NatCheckTrouble, SaysWhyEachCheckCouldNotRun) {
    // Each case: the service, what to change, and the reason every check that could not run
    // gives; the checks that still ran.
    struct Case {
        const char* name;
        // A factory and not a service, so each case's server starts in its own turn and is gone
        // before the next case.
        std::function<std::unique_ptr<StunService>()> service;
        // Besides changing the settings, it can hand over descriptors that must stay open during
        // the run; the loop closes them afterwards.
        std::function<void(NatCheckSettings&, std::vector<int>&)> change;
        std::vector<std::string> failedChecks;
        // Only a part of the reason, searched for within the whole: the silent service's port
        // differs from run to run, so its text stops at the colon before it.
        std::string why;
    };
    const auto silentService = [] {
        struct Silent final : StunService {
            // Kept in a member so that port() gives the same number each time. No socket is opened
            // here, so requests to it go unanswered.
            std::uint16_t silentPort = FreeUdpPort();
            std::string host() const override { return "127.0.0.2"; }
            std::uint16_t port() const override { return silentPort; }
        };
        return std::unique_ptr<StunService>(std::make_unique<Silent>());
    };
    const std::vector<std::string> all{"port preservation", "mapping", "filtering", "hairpinning",
                                       "lifetime"};
    // A service without a second address fails only the two checks that need one, mapping and
    // filtering; the other three cases stop all five.
    const Case cases[] = {
        {"nothing answers", silentService,
         [](NatCheckSettings& s, auto&) { s.answerTimeout = 300ms; }, all,
         "no answer came from the STUN service at 127.0.0.2:"},
        {"no second address",
         [] { return std::make_unique<OurResponder>(false); },
         [](NatCheckSettings&, auto&) {},
         {"mapping", "filtering"},
         "the STUN service has no second address (it does not offer RFC 5780 NAT behaviour "
         "discovery)"},
        {"the port under test is taken", [] { return std::make_unique<OurResponder>(); },
         [](NatCheckSettings& s, std::vector<int>& held) {
             // Takes the very port that quickSettings chose, on the same address, so that the
             // check finds it in use. This works because change runs after the settings are made.
             const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
             const LoopbackAddress at(Client, s.localPort);
             ::bind(fd, at.get(), at.size());
             // Closing it here would free the port again before the check tries it.
             held.push_back(fd);
         },
         all,
         "is in use on this computer; close the program using it (a softphone?) and try again"},
        {"an address that is not one", [] { return std::make_unique<OurResponder>(); },
         [](NatCheckSettings& s, auto&) { s.localAddress = "127.0.0"; }, all,
         "\"127.0.0\" is not an address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto service = c.service();
        NatCheckSettings settings = quickSettings(*service);
        std::vector<int> held;
        c.change(settings, held);
        std::atomic<bool> cancel{false};
        const NatReport report = runNatCheck(settings, cancel);
        for (const int fd : held) {
            ::close(fd);
        }
        std::vector<std::string> failed;
        for (const auto& failure : report.couldNotRun) {
            failed.push_back(failure.check);
            EXPECT_NE(failure.why.find(c.why), std::string::npos) << failure.why;
        }
        // Compares whole lists, so a check missing, added or out of order fails the case too.
        EXPECT_EQ(failed, c.failedChecks);
    }
}

TEST(NatCheckTrouble, CancelEndsTheSearchAtOnceAndClosesEverySocket) {
    OurResponder service;
    NatCheckSettings settings = quickSettings(service);
    // Far longer than the second allowed below, so the search cannot pass by simply running out.
    settings.lifetimeBound = 60s;
    // Counted once the service is up, so the comparison at the end covers the run alone.
    const std::size_t before = openDescriptors();
    std::atomic<bool> cancel{false};
    std::promise<void> searching;
    bool told = false;
    auto run = std::async(std::launch::async, [&] {
        return runNatCheck(settings, cancel, [&](double, const std::string& what) {
            // A promise can be fulfilled only once, and a second set_value throws; the flag guards
            // against the activity being reported again.
            if (what == "measuring how long idle mappings live" && !told) {
                told = true;
                searching.set_value();
            }
        });
    });
    // Cancelling only after this report makes sure that the search for lifetimes is what gets
    // interrupted. The 30 s merely keep a stuck run from passing unnoticed.
    ASSERT_EQ(searching.get_future().wait_for(30s), std::future_status::ready);
    cancel = true;
    const auto cancelledAt = std::chrono::steady_clock::now();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    // Cancel ends it within the second the user waits at most.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1s);
    const NatReport report = run.get();
    EXPECT_TRUE(report.cancelled);
    // A search cut short tells no lifetime, not even a partial range from the trials it had
    // finished.
    EXPECT_FALSE(report.lifetimeOneExchange);
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
