// port-test --nat, the real program against the real server's STUN on loopback: each report
// form, the reasons a check could not run, a bad command line, the progress on a terminal, and a
// signal that cancels it.
#include "LoopbackPorts.h"
#include "PortTestProcess.h"
#include "PortTestProgram.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

namespace {

using namespace std::chrono_literals;

// Runs a server whose STUN answers on two loopback addresses and two ports, as the mapping and
// filtering checks need a second address and port to compare with. It lives as long as the object,
// so a test keeps it in scope for all its runs.
class StunServer {
public:
    StunServer()
        : ports(FreeUdpPortRange(2))
        , process({"--stun", "127.0.0.2", "--stun-second-address", "127.0.0.3", "--stun-port",
                   std::to_string(ports[0]), "--stun-alternate-port", std::to_string(ports[1])}) {}
    std::string address() const { return "127.0.0.2:" + std::to_string(ports[0]); }

private:
    // Declared before `process`, whose arguments are made from these ports: members are
    // initialised in the order of their declaration.
    std::vector<std::uint16_t> ports;
    ServerProcess process;
};

// Each call takes a new free port for --nat-port, so two runs of one test do not depend on the
// same local port. The extra arguments go last: `{"--json"}` gives --nat --stun ADDRESS --nat-port
// N --json.
std::vector<std::string> natArguments(const std::string& stun, std::vector<std::string> more) {
    std::vector<std::string> arguments{"--nat", "--stun", stun, "--nat-port",
                                       std::to_string(FreeUdpPort())};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Leaves out the lifetime check, which has to let mappings lie idle for whole seconds.
const std::vector<std::string> QuickChecks{"--nat-checks", "port,mapping,filtering,hairpinning"};

TEST(PortTestNat, EachReportFormSaysWhatTheCheckFound) {
    StunServer stun;
    struct Case {
        std::string form;
        std::vector<std::string> says;
    };
    // An empty form stands for the plain text report, and an empty `says` demands that nothing at
    // all is printed.
    const Case cases[] = {
        {"",
         {"keeps its number outside.\n", "Mapping: endpoint-independent.\n",
          "Filtering: endpoint-independent.\n", "Hairpinning works"}},
        {"--nagios",
         {"PORT-TEST NAT OK - mapping endpoint-independent; filtering "
          "endpoint-independent\n"}},
        {"--quiet", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        auto arguments = natArguments(stun.address(), QuickChecks);
        // An empty string would reach the program as an argument of its own, not as no argument.
        if (!c.form.empty()) {
            arguments.push_back(c.form);
        }
        const auto run = PortTestRun::run(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        EXPECT_EQ(run.output.empty(), c.says.empty()) << run.output;
        for (const auto& said : c.says) {
            EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
        }
    }
    // With step and bound both at 1 s, the lifetime check needs to look no further than one idle
    // second, which keeps this run short.
    const auto json = PortTestRun::run(
        natArguments(stun.address(), {"--json", "--nat-checks", "mapping,lifetime",
                                      "--lifetime-step", "1", "--lifetime-bound", "1"}));
    EXPECT_EQ(json.exitCode, 0) << json.errors;
    const auto object = nlohmann::json::parse(json.output);
    EXPECT_EQ(object["stun"], stun.address());
    EXPECT_EQ(object["mapping"], "endpoint-independent");
    // A check that was not asked for is there as null. The key has to exist, as `object` is const
    // and its operator[] adds nothing.
    EXPECT_TRUE(object["filtering"].is_null());
    EXPECT_EQ(object["lifetime"]["oneExchange"]["aliveAfterSeconds"], 1.0);
    // The mapping was still alive at the bound of 1 s, so no time of its end was seen.
    EXPECT_TRUE(object["lifetime"]["stream"]["goneAfterSeconds"].is_null());
    EXPECT_EQ(object["exitCode"], 0);
    EXPECT_FALSE(object["lines"].empty());
}

TEST(PortTestNat, AServiceThatDoesNotAnswerIsSaidAndExitsThree) {
    // A port that was free a moment ago, so nothing answers there.
    const std::string nobody = "127.0.0.2:" + std::to_string(FreeUdpPort());
    const auto text = PortTestRun::run(natArguments(nobody, {"--nat-checks", "mapping"}));
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_NE(text.output.find("The mapping check could not run: no answer came from the STUN "
                               "service at " +
                               nobody),
              std::string::npos)
        << text.output;
    const auto nagios =
        PortTestRun::run(natArguments(nobody, {"--nat-checks", "mapping", "--nagios"}));
    EXPECT_EQ(nagios.exitCode, 3);
    EXPECT_TRUE(nagios.output.starts_with("PORT-TEST NAT UNKNOWN - mapping could not run: no "
                                          "answer came"))
        << nagios.output;
}

TEST(PortTestNat, ABadCommandLineSaysWhatIsWrong) {
    // The values lie just outside what is taken: 0 is below 1 to 3600, 70000 is above 65535, and
    // 256 is no part of an IPv4 address.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--nat", "5060"}, "--nat tests no ports: leave the ports out"},
        {{"--nat", "--nat-checks", "lifetime,speed"}, "'speed' is not a check for --nat-checks"},
        {{"--nat", "--lifetime-bound", "0"},
         "'0' is not a number of seconds for --lifetime-bound: give 1 to 3600"},
        {{"--nat", "--nat-port", "70000"}, "'70000' is not a port for --nat-port"},
        {{"--nat", "--router-address", "203.0.113.256"},
         "'203.0.113.256' is not an address for --router-address: give the IPv4 or IPv6 address"},
        {{"--nat", "--sip"}, "--nat and --sip are two checks: ask for one at a time"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        const auto run = PortTestRun::run(arguments);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_NE(run.errors.find(message), std::string::npos) << run.errors;
    }
}

TEST(PortTestNat, ShowsHowFarItIsOnATerminalAndASignalCancelsItAtOnce) {
    StunServer stun;
    // A bound of 60 s keeps the lifetime check going long after the signal, so an early end can
    // only come from the cancelling.
    PortTestProcess program(
        natArguments(stun.address(), {"--lifetime-step", "1", "--lifetime-bound", "60"}),
        PortTestProcess::Errors::Terminal);
    // By this phase the mapping check is done, which is why the cancelled report can still be
    // expected to give its result.
    ASSERT_TRUE(program.waitForErrors("measuring how long idle mappings live", 30s));
    program.signal(SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    const auto run = program.finish();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
    // Set by finish(), so it is asked after it. The program prints its report and then still ends
    // by the signal, not by an ordinary exit.
    EXPECT_EQ(program.endSignal(), SIGINT);
    EXPECT_NE(run.output.find("The NAT check was cancelled.\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Mapping: endpoint-independent.\n"), std::string::npos);
    EXPECT_NE(run.errors.find("port-test: NAT check "), std::string::npos) << run.errors;
}

} // namespace
