// How long a long test takes at the server's pace, said as people read it, and the line that
// shows on a terminal how far it is.
#include "DurationText.h"
#include "ProgressLine.h"
#include "TestDuration.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;
using Clock = RunPacer::Clock;

const Clock::time_point start{};

TEST(TestDuration, RunsGoAtTheServersDefaultPaceEachLastingItsTimeout) {
    struct Case {
        std::size_t runs;
        std::chrono::milliseconds timeout;
        std::size_t atOnce;
        Clock::duration longest;
    };
    const std::vector<Case> cases{
        {1, 3s, 40, 3s},
        {10, 3s, 40, 3s},
        // The eleventh waits for its token, and the margin.
        {11, 3s, 40, 2100ms + 3s},
        {12, 3s, 40, 4100ms + 3s},
        // 10000-20000: a run every two seconds after the burst, about 1 h 23 min.
        {2501, 3s, 40, 2491 * 2s + 100ms + 3s},
        // Five places: each five wait for the five before them.
        {20, 60s, 5, 4 * 60s},
        {3, 3s, 1, 9s},
        {0, 3s, 40, 0s},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(longestDuration(RunPacer(start), row.runs, row.timeout, row.atOnce, start),
                  row.longest)
            << row.runs << " runs, " << row.atOnce << " at once";
    }
}

TEST(DurationText, ALongWaitRoundedUpToItsLastUnit) {
    const std::vector<std::pair<Clock::duration, std::string>> cases{
        {0s, "0 s"},          {5100ms, "6 s"},           {59s, "59 s"},
        {60s, "1 min"},       {90s, "1 min 30 s"},       {599s, "9 min 59 s"},
        {600s, "10 min"},     {601s, "11 min"},          {3540s, "59 min"},
        {3600s, "1 h"},       {4985100ms, "1 h 24 min"}, {7080s, "1 h 58 min"},
        {7503s, "2 h 6 min"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(roughDurationText(time), text);
    }
}

TEST(ProgressLine, ALongTestStartsWithItsEstimateAndATerminalSeesTheLineRedrawnAndErased) {
    const TestPace first{.ports = 10001, .runs = 2501, .runsDone = 0, .left = 4985100ms};
    const std::string estimate =
        "port-test: Testing 10001 ports in 2501 runs takes up to about 1 h 24 min at the test "
        "server's default limits: 4 ports a run, 10 runs at once, then 30 a minute.\n";

    std::ostringstream terminal;
    ProgressLine line(terminal, true);
    line.paced(first);
    line.portDone({.port = 10000, .verdict = PortVerdict::Passed, .time = 1ms, .reason = {}});
    line.portDone({.port = 10001, .verdict = PortVerdict::Failed, .time = {}, .reason = "x"});
    line.erase();
    line.erase();
    EXPECT_EQ(terminal.str(),
              estimate +
                  "\r\033[Kport-test: 0 of 10001 ports tested, 0 passed, 0 failed; up to about "
                  "1 h 24 min left"
                  "\r\033[Kport-test: 1 of 10001 ports tested, 1 passed, 0 failed; up to about "
                  "1 h 24 min left"
                  "\r\033[Kport-test: 2 of 10001 ports tested, 1 passed, 1 failed; up to about "
                  "1 h 24 min left"
                  "\r\033[K");

    std::ostringstream pipe;
    ProgressLine unseen(pipe, false);
    unseen.paced(first);
    unseen.paced({.ports = 10001, .runs = 2501, .runsDone = 1, .left = 4983s});
    unseen.erase();
    EXPECT_EQ(pipe.str(), estimate) << "the estimate only, once";

    // Ports of a test that never started (its server not found) draw no line.
    std::ostringstream unpaced;
    ProgressLine early(unpaced, true);
    early.portDone({.port = 5060, .verdict = PortVerdict::NotTested, .time = {}, .reason = "x"});
    early.erase();
    EXPECT_EQ(unpaced.str(), "");

    // Within the burst, the test takes about its timeout: nothing to say.
    EXPECT_EQ(ProgressLine::estimate({.ports = 40, .runs = 10, .runsDone = 0, .left = 3s}), "");
}

} // namespace
