/*
 * Checks how the findings of a NAT run become a monitoring line with its state, a plain exit code
 * and a JSON object. Each test fills a report by hand through run() and range(), so no STUN server
 * is asked. The same findings are judged in two ways: the monitoring state rates what the NAT
 * does, the plain exit code only whether the checks ran. An address-dependent mapping alone
 * therefore gives 0 as an exit code, though the monitoring table warns of one. A check that could
 * not run gives 3 in both.
 */
#include "NatReports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

namespace {

using namespace std::chrono_literals;

// Starts from a report with nothing measured and lets the caller set only the fields its case is
// about. No signal is recorded unless one is passed.
NatRunReport run(const std::function<void(NatReport&)>& fill, std::optional<int> signal = {}) {
    NatRunReport report{"stun.example.net:3478", {}, signal};
    fill(report.report);
    return report;
}

// The arguments are the idle time the mapping was seen to survive, the time by which it was gone,
// and the keep-alive interval. Without the second the line says "at least", without the first it
// says "under".
NatLifetimeRange range(std::optional<std::chrono::milliseconds> alive,
                       std::optional<std::chrono::milliseconds> gone,
                       std::optional<std::chrono::seconds> keepAlive) {
    return {alive, gone, keepAlive};
}

// The limit of two minutes applies to the time by which the mapping was gone: 30 s warns, but
// exactly 120 s is still OK, though the mapping was last seen alive at 100 s.
TEST(NatReportsTest, TheMonitoringStateFollowsWhatBreaksCalls) {
    struct Case {
        const char* name;
        NatRunReport report;
        int code;
        std::string line;
    };
    const Case cases[] = {
        {"open and long-lived", run([](NatReport& r) {
             r.mapping = NatBehaviour::EndpointIndependent;
             r.lifetimeOneExchange = range(120s, std::nullopt, 60s);
         }),
         0,
         "PORT-TEST NAT OK - mapping endpoint-independent; idle mapping lives at least 120 s | "
         "lifetime=120s;120:;;0;\n"},
        {"forgets within two minutes", run([](NatReport& r) {
             // Only the lifetime after one exchange is put in words; the stream's lifetime appears
             // just among the figures after the bar.
             r.lifetimeOneExchange = range(25s, 30s, 12s);
             r.lifetimeStream = range(160s, 200s, 80s);
         }),
         1,
         "PORT-TEST NAT WARNING - idle mapping lives 25-30 s | lifetime=25s;120:;;0; "
         "stream_lifetime=160s;120:;;0;\n"},
        {"forgets at two minutes exactly",
         run([](NatReport& r) { r.lifetimeOneExchange = range(100s, 120s, 50s); }), 0,
         "PORT-TEST NAT OK - idle mapping lives 100-120 s | lifetime=100s;120:;;0;\n"},
        {"symmetric", run([](NatReport& r) {
             r.mapping = NatBehaviour::AddressDependent;
             r.filtering = NatBehaviour::AddressAndPortDependent;
         }),
         1,
         "PORT-TEST NAT WARNING - mapping address-dependent; filtering "
         "address-and-port-dependent\n"},
        {"gone at once",
         run([](NatReport& r) { r.lifetimeOneExchange = range(std::nullopt, 5s, std::nullopt); }),
         1, "PORT-TEST NAT WARNING - idle mapping lives under 5 s\n"},
        {"could not run", run([](NatReport& r) {
             // The good mapping is still reported, but one check that could not run makes the
             // whole state UNKNOWN.
             r.mapping = NatBehaviour::EndpointIndependent;
             r.couldNotRun.push_back({"filtering", "no answer"});
         }),
         3,
         "PORT-TEST NAT UNKNOWN - mapping endpoint-independent; filtering could not run: no "
         "answer\n"},
        {"interrupted", run([](NatReport& r) { r.cancelled = true; }, SIGINT), 3,
         "PORT-TEST NAT UNKNOWN - interrupted\n"},
        {"nothing", run([](NatReport&) {}), 0, "PORT-TEST NAT OK - nothing measured\n"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure below, as all cases share the same two checks.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(natNagiosExitCode(c.report), c.code);
        EXPECT_EQ(natNagiosLine(c.report), c.line);
    }
}

TEST(NatReportsTest, TheExitCodeSaysWhetherEveryCheckRan) {
    EXPECT_EQ(natExitCode(run([](NatReport& r) { r.mapping = NatBehaviour::AddressDependent; })),
              0);
    EXPECT_EQ(natExitCode(run([](NatReport& r) { r.couldNotRun.push_back({"mapping", "x"}); })), 3);
    EXPECT_EQ(natExitCode(run([](NatReport& r) { r.cancelled = true; })), 3);
    // A run cancelled by a signal ends with 128 plus its number, as a shell reports it: 143 for
    // SIGTERM, which is 15. Cancelled without a signal it gives 3.
    EXPECT_EQ(natExitCode(run([](NatReport& r) { r.cancelled = true; }, SIGTERM)), 128 + SIGTERM);
}

TEST(NatReportsTest, TheJsonObjectHoldsEveryFindingAndNullForWhatWasNotMeasured) {
    const NatRunReport report = run([](NatReport& r) {
        r.localPort = 5060;
        r.mappedAddress = "198.51.100.1";
        r.mappedPort = 40000;
        r.portPreserved = false;
        r.mapping = NatBehaviour::AddressAndPortDependent;
        r.hairpinning = false;
        r.secondNat = true;
        // Times in milliseconds keep their fraction as seconds, 5500 ms becoming 5.5, while the
        // keep-alive is a whole number of seconds.
        r.lifetimeOneExchange = range(5500ms, 6s, 2s);
        // The filtering check must show up twice: as null among the findings, and here with the
        // reason it gave none. It also makes the exit code 3.
        r.couldNotRun.push_back({"filtering", "no second address"});
    });
    const auto object = nlohmann::json::parse(natJsonReport(report));
    EXPECT_EQ(object["stun"], "stun.example.net:3478");
    EXPECT_EQ(object["localPort"], 5060);
    EXPECT_EQ(object["mappedAddress"], "198.51.100.1");
    EXPECT_EQ(object["mappedPort"], 40000);
    EXPECT_EQ(object["portPreserved"], false);
    EXPECT_EQ(object["mapping"], "address-and-port-dependent");
    EXPECT_TRUE(object["filtering"].is_null());
    // false means measured and absent, which has to stay distinct from the null of a check without
    // a result.
    EXPECT_EQ(object["hairpinning"], false);
    EXPECT_EQ(object["secondNat"], true);
    EXPECT_EQ(object["lifetime"]["oneExchange"]["aliveAfterSeconds"], 5.5);
    EXPECT_EQ(object["lifetime"]["oneExchange"]["goneAfterSeconds"], 6.0);
    EXPECT_EQ(object["lifetime"]["oneExchange"]["keepAliveSeconds"], 2);
    EXPECT_TRUE(object["lifetime"]["stream"].is_null());
    EXPECT_EQ(object["couldNotRun"][0]["check"], "filtering");
    EXPECT_EQ(object["couldNotRun"][0]["why"], "no second address");
    EXPECT_EQ(object["cancelled"], false);
    EXPECT_EQ(object["exitCode"], 3);
    EXPECT_EQ(object["lines"].get<std::vector<std::string>>(), natReportLines(report.report));
    // A run that measured nothing must give null for the address and port, not an empty text or 0,
    // and null for a lifetime as a whole.
    const auto empty = nlohmann::json::parse(natJsonReport(run([](NatReport&) {})));
    EXPECT_TRUE(empty["mappedAddress"].is_null());
    EXPECT_TRUE(empty["mappedPort"].is_null());
    EXPECT_TRUE(empty["lifetime"]["oneExchange"].is_null());
}

} // namespace
