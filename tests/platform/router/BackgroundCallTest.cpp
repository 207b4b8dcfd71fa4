// Blocking work on a thread of its own, its end handed to the GUI thread; a call ended while its
// work goes on leaves at once and drops what was still to come.
#include "BackgroundCall.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(BackgroundCall, HandsItsEndToTheGuiThreadOnceTheWorkIsDone) {
    std::atomic<bool> worked = false;
    bool workedFirst = false;
    std::optional<std::thread::id> doneOn;
    const BackgroundCall call([&worked](const std::stop_token&) { worked = true; },
                              [&] {
                                  workedFirst = worked;
                                  doneOn = std::this_thread::get_id();
                              });
    ASSERT_TRUE(QTest::qWaitFor([&] { return doneOn.has_value(); }, 5000));
    EXPECT_EQ(*doneOn, std::this_thread::get_id());
    EXPECT_TRUE(workedFirst);
    EXPECT_TRUE(QTest::qWaitFor([&] { return call.finished(); }, 5000));
}

// A router that never finishes its answer must not keep the window from closing. The work here
// waits until it is released: by the test once the call has ended, or else, ending having waited
// for it, by a watchdog after a while.
TEST(BackgroundCall, EndedWhileItsWorkGoesOnLeavesAtOnceAndDropsItsEnd) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> workEnded = false;
    bool done = false;
    auto call = std::make_unique<BackgroundCall>(
        [released, &workEnded](const std::stop_token&) {
            released.wait();
            workEnded = true;
        },
        [&done] { done = true; });
    EXPECT_FALSE(call->finished());

    std::promise<void> ended;
    std::future<void> endedSoon = ended.get_future();
    bool endingWaited = false;
    std::thread watchdog([&] {
        endingWaited = endedSoon.wait_for(2s) == std::future_status::timeout;
        release.set_value();
    });
    call.reset();
    ended.set_value();
    watchdog.join();
    EXPECT_FALSE(endingWaited);

    ASSERT_TRUE(QTest::qWaitFor([&] { return workEnded.load(); }, 5000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return done; }, 1000));
}

} // namespace
