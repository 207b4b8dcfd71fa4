// The real port-test on a host of the home network, for the same cases as the desktop tool
// (HomeNetworkCases): each port gets the verdict the tool shows in its slot, and a run that
// reaches no server tests no port and says so, where the tool can only show [FAILED].
#include "HomeNetworkCases.h"
#include "PortTestProgram.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace {

using ::testing::StartsWith;
using Json = nlohmann::json;

// The desktop cases' shortened timeout.
const std::string Timeout = "1.5";

// What port-test must give for a step: the tool's verdict in each slot, or no port tested.
struct Expected {
    std::array<std::string, 4> verdicts;
    int exitCode;
    std::string outcome;
};

Expected expectedOf(const HomeNetworkStep& step) {
    if (!step.connects)
        return {{"not-tested", "not-tested", "not-tested", "not-tested"}, 3, "could-not-test"};
    Expected expected{{}, 0, "passed"};
    for (std::size_t slot = 0; slot < SlotPorts.size(); ++slot) {
        expected.verdicts[slot] = step.labels[slot] == PassedLabel ? "passed" : "failed";
        if (expected.verdicts[slot] == "failed")
            expected = {expected.verdicts, 2, "failed"};
    }
    return expected;
}

class PortTestLabRun : public testing::TestWithParam<HomeNetworkCase> {
protected:
    void SetUp() override {
        if (const auto reason = Lab::unavailableReason())
            GTEST_SKIP() << *reason;
        scene = std::make_unique<LabScene>();
        server = std::string(startService(*scene, GetParam().service)) + ":" +
                 std::to_string(LabServerPort);
    }

    // port-test on the case's host, started from this thread while it is in that host's
    // namespace, as a user there runs it.
    PortTestRun runOnSeat() const {
        std::vector<std::string> arguments{"--json", "--timeout", Timeout, "--server", server};
        for (const std::uint16_t port : SlotPorts)
            arguments.push_back(argumentOf(port));
        const NamespaceScope on(scene->network.host(GetParam().seat));
        return PortTestRun::run(arguments);
    }

    void run(const HomeNetworkStep& step) const {
        const PortTestRun ran = runOnSeat();
        const Expected expected = expectedOf(step);
        EXPECT_EQ(ran.exitCode, expected.exitCode) << ran.output << ran.errors;
        EXPECT_EQ(ran.errors, "");
        const Json report = Json::parse(ran.output, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << ran.output;
        EXPECT_EQ(report["server"], server);
        EXPECT_EQ(report["outcome"], expected.outcome);
        EXPECT_EQ(report["exitCode"], expected.exitCode);
        const Json& ports = report["ports"];
        ASSERT_EQ(ports.size(), SlotPorts.size()) << ran.output;
        for (std::size_t slot = 0; slot < SlotPorts.size(); ++slot) {
            EXPECT_EQ(ports[slot]["port"], SlotPorts[slot]) << ran.output;
            EXPECT_EQ(ports[slot]["verdict"], expected.verdicts[slot]) << ran.output;
            if (expected.verdicts[slot] == "failed") {
                EXPECT_EQ(ports[slot]["reason"], "no ping within " + Timeout + " s");
            }
        }
        if (!step.connects) {
            ASSERT_EQ(report["reasons"].size(), 1u) << ran.output;
            EXPECT_THAT(report["reasons"][0].get<std::string>(),
                        StartsWith("Could not connect to the test server at " + server + " ("));
        }
    }

    std::unique_ptr<LabScene> scene;
    std::string server;
};

} // namespace

TEST_P(PortTestLabRun, GivesTheDesktopToolsVerdicts) {
    runSteps(*scene, GetParam(), [this](const HomeNetworkStep& step) { run(step); });
}

INSTANTIATE_TEST_SUITE_P(Cases, PortTestLabRun, testing::ValuesIn(homeNetworkCases()), caseName);
