// What port-test and the desktop tool tell of the test over IPv6, how the address it goes from is
// chosen, and how -4 and -6 choose the family.
#include "GlobalIpv6.h"
#include "Ipv6Told.h"
#include "JsonReport.h"
#include "NagiosReport.h"
#include "PortTestOptions.h"
#include "ServerRoutes.h"
#include "TextReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Builds a result without a time. Cases that leave the port out all share 5060, so IPv4 and IPv6
// results match by port unless a case names another.
PortResult portWith(PortVerdict verdict, std::string reason = {}, std::uint16_t port = 5060) {
    return {.port = port, .verdict = verdict, .time = {}, .reason = std::move(reason)};
}

// Compares the full list of lines, so a line too many fails as much as a missing one, and the
// plain verdict must come before the way-in line.
TEST(Ipv6Told, EachVerdictInPlainWordsAndTheWayInWhereOnlyIpv6Reaches) {
    const std::string reachable = "UDP 5060 is reachable over IPv6";
    const std::string wayIn =
        "IPv6 is your way in: UDP 5060 cannot be reached over IPv4 here, but it is reachable over "
        "IPv6.";
    // The IPv4 side is a list because it may be empty or hold a port other than the one tested
    // over IPv6.
    struct Case {
        std::vector<PortResult> ipv4;
        PortResult ipv6;
        std::vector<std::string> told;
    };
    // The way-in line depends on the same port: a failure of 5062 over IPv4 says nothing about
    // 5060. A failed port gets a fixed explanation and its reason, "no ping within 3 s", is left
    // out, while an untested port carries its reason after a colon, or no colon when there is
    // none.
    const std::vector<Case> cases{
        {{portWith(PortVerdict::Passed)}, portWith(PortVerdict::Passed), {reachable}},
        {{portWith(PortVerdict::Failed)}, portWith(PortVerdict::Passed), {reachable, wayIn}},
        // Only a port that failed over IPv4 gets the way-in line.
        {{portWith(PortVerdict::BusyHere)}, portWith(PortVerdict::Passed), {reachable}},
        {{portWith(PortVerdict::Failed, {}, 5062)}, portWith(PortVerdict::Passed), {reachable}},
        {{}, portWith(PortVerdict::Passed), {reachable}},
        {{portWith(PortVerdict::Failed)},
         portWith(PortVerdict::Failed, "no ping within 3 s"),
         {"UDP 5060 is not reachable over IPv6: the router's IPv6 firewall or this computer's "
          "drops it"}},
        {{portWith(PortVerdict::Passed)},
         portWith(PortVerdict::BusyHere, "cannot be bound here: Address already in use"),
         {"UDP 5060 was not tested over IPv6: cannot be bound here: Address already in use"}},
        {{portWith(PortVerdict::Passed)},
         portWith(PortVerdict::NotTested),
         {"UDP 5060 was not tested over IPv6"}},
    };
    // front() labels a failing case, which works only because each case expects at least one line.
    for (const Case& c : cases)
        EXPECT_EQ(ipv6Findings(c.ipv4, {c.ipv6}), c.told) << c.told.front();
}

// The main port list always holds one passed port, 5060, so the state and exit code start out good
// and only the IPv6 parts differ between tests. overIpv6 says that this main list itself was
// tested over IPv6.
TestReport reportWith(std::vector<PortResult> ipv6Ports, std::optional<std::string> noIpv6,
                      bool overIpv6 = false) {
    PortResult passed = portWith(PortVerdict::Passed);
    // Comes back in the monitoring line as udp_5060=1.500ms, and the timeout of 3000 ms as that
    // figure's maximum.
    passed.time = 1500us;
    return {.server = "localhost:8585",
            .timeout = 3000ms,
            .ports = {passed},
            .reasons = {},
            .interruptedBy = {},
            .overIpv6 = overIpv6,
            .ipv6Ports = std::move(ipv6Ports),
            .noIpv6 = std::move(noIpv6)};
}

// IPv6 beside IPv4 is reported everywhere, and the state and the exit code stay IPv4's.
TEST(Ipv6Report, BesideIpv4ItIsToldButTheVerdictStaysIpv4s) {
    // IPv4 passes and IPv6 fails, so a failure that leaked from one into the other would show in
    // the exit code or the outcome.
    const TestReport report = reportWith({portWith(PortVerdict::Failed, "no ping within 3 s")}, {});
    EXPECT_EQ(exitCodeOf(report), 0);
    EXPECT_EQ(ipv6Lines(report),
              std::vector<std::string>{"UDP 5060 is not reachable over IPv6: the router's IPv6 "
                                       "firewall or this computer's drops it"});
    const Json json = Json::parse(jsonReport(report));
    EXPECT_EQ(json["family"], "ipv4");
    EXPECT_EQ(json["outcome"], "passed");
    EXPECT_EQ(json["ipv6"]["tested"], true);
    EXPECT_EQ(json["ipv6"]["reason"], nullptr);
    // Stops the test before the [0] below, since indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(json["ipv6"]["ports"].size(), 1u);
    EXPECT_EQ(json["ipv6"]["ports"][0]["port"], 5060);
    EXPECT_EQ(json["ipv6"]["ports"][0]["verdict"], "failed");
    // The IPv6 failure appears in the words "0 of 1 passed" and as U, a plugin's sign for no
    // value, under udp6_5060. The counts after the bar stay IPv4's, hence failed=0.
    EXPECT_EQ(nagiosLine(report), "PORT-TEST OK - 1 of 1 UDP ports passed; over IPv6 0 of 1 "
                                  "passed | passed=1;;;0;1 failed=0;;;0;1 busy_here=0;;;0;1 "
                                  "not_tested=0;;;0;1 udp_5060=1.500ms;;;0;3000 "
                                  "udp6_5060=U;;;0;3000\n");
}

// The missing address is told to people and in the JSON, but the monitoring line must be identical
// to that of a report that says nothing of IPv6.
TEST(Ipv6Report, WithoutIpv6OneLineSaysSoAndTheMonitorSeesNoChange) {
    const TestReport without = reportWith({}, noGlobalIpv6Line());
    EXPECT_EQ(ipv6Lines(without), std::vector<std::string>{noGlobalIpv6Line()});
    // With neither IPv6 results nor a reason there is no line at all, not an empty one.
    EXPECT_EQ(ipv6Lines(reportWith({}, {})), std::vector<std::string>{});
    const Json json = Json::parse(jsonReport(without));
    EXPECT_EQ(json["ipv6"]["tested"], false);
    EXPECT_EQ(json["ipv6"]["reason"], noGlobalIpv6Line());
    // An empty array and not null, so a reader can loop over it without a check.
    EXPECT_EQ(json["ipv6"]["ports"], Json::array());
    EXPECT_EQ(nagiosLine(without), nagiosLine(reportWith({}, {})));
}

// Here the family changes for the main results, so the summary and the monitoring line say "over
// IPv6" and the separate IPv6 list stays empty.
TEST(Ipv6Report, AComputerTestedOverIpv6OnlySaysSo) {
    const TestReport report = reportWith({}, {}, true);
    EXPECT_EQ(summaryLine(report), "Server localhost:8585 over IPv6: 1 of 1 port passed.");
    EXPECT_EQ(Json::parse(jsonReport(report))["family"], "ipv6");
    // The expected text, up to and including the bar, is 50 characters long; the figures after it
    // are left out of the comparison.
    EXPECT_EQ(nagiosLine(report).substr(0, 50),
              "PORT-TEST OK - 1 of 1 UDP ports passed over IPv6 |");
}

// Global unicast is 2000::/3, so 3fff:ffff::1 is just inside while 1fff:ffff::1 and 4000::1 are
// just outside. Link-local, unique local, multicast, loopback, unspecified and IPv4-mapped
// addresses do not count.
TEST(GlobalIpv6, OnlyGlobalUnicastAddressesCount) {
    const std::vector<std::pair<const char*, bool>> cases{
        {"2001:db8::1", true},   {"2a00:1450::1", true},
        {"3fff:ffff::1", true},  {"fe80::1", false},
        {"fd12:3456::1", false}, {"fc00::1", false},
        {"::1", false},          {"::", false},
        {"ff02::1", false},      {"::ffff:192.0.2.1", false},
        {"4000::1", false},      {"1fff:ffff::1", false},
    };
    for (const auto& [text, global] : cases)
        EXPECT_EQ(isGlobalUnicast(asio::ip::make_address_v6(text)), global) << text;
    // The loopback route leaves from ::1, which is no global address.
    EXPECT_EQ(globalSourceFor(asio::ip::address_v6::loopback()), std::nullopt);
}

// A server on this computer has no router or firewall in between: nothing to say about IPv6.
TEST(ServerRoutes, AServerOnThisComputerIsNoCaseForIpv6) {
    // The same is expected for the literal address and for the name, which has to be resolved
    // first. noIpv6 must stay empty even on a computer without a global IPv6 address.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        const ServerRoutes routes = findServerRoutes(host, 8585);
        EXPECT_TRUE(routes.onThisComputer) << host;
        EXPECT_TRUE(routes.ipv4) << host;
        EXPECT_EQ(routes.noIpv6, std::nullopt) << host;
    }
}

// With neither option both families are tested, and an option works before or after the port.
TEST(PortTestCommandLine, FourAndSixChooseTheFamilyAsOtherNetworkToolsDo) {
    const std::vector<std::pair<std::vector<std::string>, IpFamily>> cases{
        {{"5060"}, IpFamily::Both},         {{"-4", "5060"}, IpFamily::V4},
        {{"--ipv4", "5060"}, IpFamily::V4}, {{"-6", "5060"}, IpFamily::V6},
        {{"5060", "--ipv6"}, IpFamily::V6},
    };
    for (const auto& [arguments, family] : cases) {
        const PortTestCommandLine commandLine = parsePortTestCommandLine(arguments);
        ASSERT_EQ(commandLine.error, std::nullopt) << arguments.front();
        EXPECT_EQ(commandLine.settings.family, family) << arguments.front();
    }
    // Giving both options is an error; the later one does not win.
    const PortTestCommandLine both = parsePortTestCommandLine({"-4", "-6", "5060"});
    ASSERT_TRUE(both.error.has_value());
    EXPECT_NE(both.error->find("excludes"), std::string::npos) << *both.error;
}

} // namespace
