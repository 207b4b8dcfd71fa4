// The pace of a test's runs: the server's default burst, then its default rate, and the pace a
// refusal asks for, when the test waits at all.
#include "RunPacer.h"
#include "PortTest.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = RunPacer::Clock;

// Each test counts its times from this fixed point, so no test sleeps or reads a clock and waits
// can be compared exactly.
const Clock::time_point start{};

TEST(RunPacer, TenRunsGoAtOnceThenOneEveryTwoSeconds) {
    RunPacer pacer(start);
    for (int run = 0; run < 10; ++run) {
        ASSERT_EQ(pacer.waitBeforeRun(start), Clock::duration::zero()) << "run " << run;
        pacer.runStarted(start);
    }
    // Each wait for a token ends a margin after the token is there.
    const auto margin = RunPacer::ArrivalMargin;
    EXPECT_EQ(pacer.waitBeforeRun(start), 2s + margin);
    EXPECT_EQ(pacer.waitBeforeRun(start + 1500ms), 500ms + margin);
    EXPECT_EQ(pacer.waitBeforeRun(start + 2s), Clock::duration::zero());
    pacer.runStarted(start + 2s);
    EXPECT_EQ(pacer.waitBeforeRun(start + 2s), 2s + margin);
    // The margin does not add up: a run that waited for it leaves the next token where it was.
    pacer.runStarted(start + 4s + margin);
    EXPECT_EQ(pacer.waitBeforeRun(start + 4s + margin), 2s);
}

TEST(RunPacer, AnIdleBucketRefillsUpToTheBurstOnly) {
    RunPacer pacer(start);
    for (int run = 0; run < 10; ++run) {
        pacer.runStarted(start);
    }
    // At one run every two seconds, an hour would earn 1800 runs; the eleventh must still wait, so
    // the saved-up runs stop at ten.
    const auto later = start + 1h;
    for (int run = 0; run < 10; ++run) {
        ASSERT_EQ(pacer.waitBeforeRun(later), Clock::duration::zero()) << "run " << run;
        pacer.runStarted(later);
    }
    EXPECT_GT(pacer.waitBeforeRun(later), Clock::duration::zero());
}

TEST(RunPacer, ARefusalSpendsTheBurstAndSpacesRunsAtLeastAsFarAsItAsked) {
    RunPacer pacer(start);
    pacer.runStarted(start);
    pacer.refused(5s, start);
    // The margin's exact size is left open here, so the measured wait is kept and later compared
    // with the spacing between runs.
    const auto wait = pacer.waitBeforeRun(start);
    EXPECT_GT(wait, 5s) << "the wait asked for, and a margin for the connection's latency";
    EXPECT_LT(wait, 6s);
    const auto retry = start + wait;
    pacer.runStarted(retry);
    EXPECT_EQ(pacer.waitBeforeRun(retry), wait);
    // Even after a long pause, only one run goes at once.
    const auto later = retry + 1h;
    pacer.runStarted(later);
    EXPECT_EQ(pacer.waitBeforeRun(later), wait);
}

TEST(RunPacer, ARefusalAskingLessThanTheDefaultPaceWaitsThatLongThenKeepsTheDefault) {
    RunPacer pacer(start);
    pacer.refused(0s, start);
    const auto wait = pacer.waitBeforeRun(start);
    EXPECT_GT(wait, 0s);
    EXPECT_LT(wait, 1s);
    pacer.runStarted(start + wait);
    EXPECT_EQ(pacer.waitBeforeRun(start + wait),
              RunPacer::DefaultInterval + RunPacer::ArrivalMargin);
}

TEST(RefusalWait, IsMadeForAGivenTimeOfUpToAMinute) {
    const std::vector<std::pair<std::optional<std::chrono::seconds>, bool>> cases{
        {std::nullopt, false}, {0s, true}, {1s, true}, {60s, true}, {61s, false}, {3600s, false},
    };
    for (const auto& [retryAfter, waits] : cases) {
        // The limit includes 60 itself; -1 in the message marks a refusal that gave no time.
        EXPECT_EQ(waitsFor(retryAfter), waits) << (retryAfter ? retryAfter->count() : -1) << " s";
    }
}

} // namespace
