/*
 * Checks the arithmetic of a lifetime search with no sockets and no waiting: idleLadder turns a
 * first step and a bound into the idle times to try, and lifetimeRange turns the trials' verdicts
 * into a range and a keep-alive. Both are called with plain values, so each row can be worked out
 * by hand.
 */
#include "LifetimeRange.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(LifetimeRangeTest, TheLadderIsFineAtFirstThenSparseAndEndsAtTheBound) {
    // Eight rungs lie 1 s apart, four 2 s apart, then the gap is 4 s; after 28 s the next rung
    // would be 32 s, past the bound, so 30 s itself comes last.
    const auto ladder = idleLadder(1000ms, 30000ms);
    const std::vector<milliseconds> expected{1s,  2s,  3s,  4s,  5s,  6s,  7s,  8s,
                                             10s, 12s, 14s, 16s, 20s, 24s, 28s, 30s};
    EXPECT_EQ(ladder, expected);
    // The gaps go on doubling: 5 to 40, 50 to 80, 100 to 160, then 200, 240, 280 and the bound,
    // which is 8 + 4 + 4 + 4 = 20.
    EXPECT_EQ(idleLadder(5000ms, 300000ms).size(), 20u);
    EXPECT_EQ(idleLadder(5000ms, 300000ms).back(), 300000ms);
    EXPECT_EQ(idleLadder(1000ms, 500ms), std::vector<milliseconds>{500ms});
    // A bound on a rung is waited once.
    EXPECT_EQ(idleLadder(1000ms, 4000ms), (std::vector<milliseconds>{1s, 2s, 3s, 4s}));
}

struct Case {
    const char* name;
    std::vector<TrialResult> trials;
    std::optional<milliseconds> alive, gone;
    std::optional<std::chrono::seconds> keepAlive;
};

TEST(LifetimeRangeTest, AliveUpToTheFirstGoneAndKeepAliveAtMostHalf) {
    const auto A = TrialVerdict::Alive;
    const auto G = TrialVerdict::Gone;
    const auto U = TrialVerdict::Unknown;
    const Case cases[] = {
        {"a step", {{4s, A}, {5s, A}, {6s, G}, {7s, G}}, 5s, 6s, 2s},
        {"out of order", {{7s, G}, {5s, A}, {6s, G}, {4s, A}}, 5s, 6s, 2s},
        {"an unknown in between is left out", {{5s, A}, {6s, U}, {7s, G}}, 5s, 7s, 2s},
        {"alive again after gone counts from the first gone",
         {{5s, A}, {6s, G}, {7s, A}},
         5s,
         6s,
         2s},
        {"alive after every wait", {{10s, A}, {20s, A}}, 20s, std::nullopt, 10s},
        {"gone after the shortest", {{1s, G}, {2s, G}}, std::nullopt, 1s, std::nullopt},
        {"too short for a whole second of keep-alive", {{1s, A}, {2s, G}}, 1s, 2s, std::nullopt},
        {"half of an odd figure rounds down", {{3s, A}, {4s, G}}, 3s, 4s, 1s},
        {"below a second", {{900ms, A}, {1900ms, G}}, 900ms, 1900ms, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = lifetimeRange(c.trials);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->aliveAfter, c.alive);
        EXPECT_EQ(range->goneAfter, c.gone);
        EXPECT_EQ(range->keepAlive, c.keepAlive);
    }
    // With no verdict but Unknown there is no range at all, unlike a range with one end open.
    EXPECT_FALSE(lifetimeRange({{1s, U}, {2s, U}}));
    EXPECT_FALSE(lifetimeRange({}));
}

} // namespace
