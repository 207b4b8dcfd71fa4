// The router's questions one at a time: however often they are asked, one thread works at once,
// and a new run stops the question that runs and drops those that wait.
#include "QuestionQueue.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Milliseconds. qWaitFor returns as soon as its condition holds, so a passing test never spends
// this long; it also handles Qt events meanwhile.
constexpr int WaitMs = 5000;

TEST(QuestionQueue, RunsOneQuestionAtATimeInTheOrderAsked) {
    std::atomic<int> working = 0;
    std::atomic<int> mostAtOnce = 0;
    std::vector<int> ended;
    QuestionQueue queue;
    for (int question = 0; question < 5; ++question)
        queue.add(
            [&](const std::stop_token&) {
                const int now = ++working;
                mostAtOnce = std::max(mostAtOnce.load(), now);
                // Holds the question open long enough for a second one, if the queue let it start,
                // to overlap and raise the count to 2.
                std::this_thread::sleep_for(20ms);
                --working;
            },
            [&ended, question](bool asked) {
                if (asked)
                    ended.push_back(question);
            });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.busy(); }, WaitMs));
    EXPECT_EQ(ended, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(mostAtOnce, 1);
}

TEST(QuestionQueue, AQuestionThatFailsEndsAndTheNextOneRuns) {
    std::vector<bool> asked;
    QuestionQueue queue;
    queue.add([](const std::stop_token&) { throw std::bad_alloc(); },
              [&asked](bool told) { asked.push_back(told); });
    queue.add([](const std::stop_token&) {}, [&asked](bool told) { asked.push_back(told); });
    // Waits for both end calls: false for the work that threw, true for the one that returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 2; }, WaitMs));
    EXPECT_EQ(asked, (std::vector<bool>{false, true}));
}

TEST(QuestionQueue, DroppingStopsTheRunningQuestionAndForgetsTheWaitingOnes) {
    std::atomic<bool> started = false;
    std::atomic<bool> stopped = false;
    std::atomic<bool> waitingRan = false;
    bool doneRan = false;
    QuestionQueue queue;
    queue.add(
        [&](const std::stop_token& stop) {
            started = true;
            // Longer than WaitMs, so a stop that never comes fails the test's wait first, yet the
            // work still ends by itself.
            const auto giveUp = std::chrono::steady_clock::now() + 10s;
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(5ms);
            // Tells a loop ended by the stop request from one that ran out of time.
            stopped = stop.stop_requested();
        },
        [&doneRan](bool) { doneRan = true; });
    queue.add([&](const std::stop_token&) { waitingRan = true; },
              [&doneRan](bool) { doneRan = true; });
    // The drop must meet a question already at work; one dropped while still waiting would never
    // set `stopped`.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, WaitMs));
    queue.dropAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.busy(); }, WaitMs));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(waitingRan);
    // Neither end call comes after a drop, not even for the question that was running.
    EXPECT_FALSE(doneRan);

    // Dropping does not close the queue: a question added afterwards runs and reports true.
    bool nextAsked = false;
    queue.add([](const std::stop_token&) {}, [&nextAsked](bool asked) { nextAsked = asked; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return nextAsked; }, WaitMs));
}

} // namespace
