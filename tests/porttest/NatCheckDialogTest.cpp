// The NAT check's window: the progress the check reports, its report in the log, and a Cancel
// that ends it at once, whichever way the user closes the window. The check here is steered by
// the test (the real check against a real STUN service runs in the lab's tests).
#include "NatCheckDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr int WaitLimitMs = 5000;
const QString Subject = QStringLiteral("UDP 5060");

// A check that reports the progress the test gives it and ends when the test lets it (with what
// the test gave, cancelled or not), or at once when it is cancelled. Its state is shared with the
// check's thread, which may outlive the test's window.
class SteeredCheck {
public:
    NatCheckDialog::Run run() const {
        return [state = state_](const std::atomic<bool>& cancel, const NatProgress& progress) {
            std::unique_lock lock(state->mutex);
            for (;;) {
                if (state->result)
                    return *state->result;
                if (cancel) {
                    state->sawCancel = true;
                    NatReport cancelled;
                    cancelled.cancelled = true;
                    return cancelled;
                }
                if (state->next) {
                    const auto [fraction, activity] = *std::exchange(state->next, std::nullopt);
                    lock.unlock();
                    progress(fraction, activity);
                    lock.lock();
                }
                state->changed.wait_for(lock, std::chrono::milliseconds(5));
            }
        };
    }
    void report(double fraction, std::string activity) const {
        const std::lock_guard lock(state_->mutex);
        state_->next.emplace(fraction, std::move(activity));
        state_->changed.notify_all();
    }
    void end(NatReport report) const {
        const std::lock_guard lock(state_->mutex);
        state_->result = std::move(report);
        state_->changed.notify_all();
    }
    bool sawCancel() const {
        const std::lock_guard lock(state_->mutex);
        return state_->sawCancel;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::pair<double, std::string>> next;
        std::optional<NatReport> result;
        bool sawCancel = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class NatCheckWindow : public testing::Test {
protected:
    void SetUp() override {
        dialog = new NatCheckDialog(Subject, check.run(),
                                    [this](const QString& line) { logged << line; });
        dialog->show();
    }
    void TearDown() override { delete dialog; }

    bool waitUntilGone() {
        return QTest::qWaitFor([this] { return dialog.isNull(); }, WaitLimitMs);
    }

    SteeredCheck check;
    QStringList logged;
    QPointer<NatCheckDialog> dialog;
};

NatReport aFinding() {
    NatReport report;
    report.mapping = NatBehaviour::EndpointIndependent;
    report.filtering = NatBehaviour::AddressAndPortDependent;
    report.portPreserved = true;
    report.localPort = 5060;
    report.mappedPort = 5060;
    return report;
}

} // namespace

TEST_F(NatCheckWindow, ShowsHowFarTheCheckIsAndWhatItMeasures) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("NAT check"));
    EXPECT_EQ(dialog->activity->text(),
              QStringLiteral("Checking UDP 5060 (this takes minutes)..."));
    check.report(0.25, "Measuring how the router filters");
    EXPECT_TRUE(QTest::qWaitFor([this] { return dialog->progress->value() == 250; }, WaitLimitMs))
        << dialog->progress->value();
    EXPECT_EQ(dialog->activity->text(), QStringLiteral("Measuring how the router filters"));
    check.report(1.0, "Measuring how long the router keeps a mapping");
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return dialog->progress->value() == dialog->progress->maximum(); }, WaitLimitMs));
    EXPECT_EQ(dialog->activity->text(),
              QStringLiteral("Measuring how long the router keeps a mapping"));
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

TEST_F(NatCheckWindow, PutsTheReportInTheLogWhenTheCheckEnds) {
    const NatReport report = aFinding();
    check.end(report);
    ASSERT_TRUE(waitUntilGone());
    QStringList expected{QStringLiteral("NAT check of UDP 5060:")};
    for (const std::string& line : natReportLines(report))
        expected << QString::fromStdString(line);
    EXPECT_EQ(logged, expected);
    EXPECT_GT(expected.size(), 1);
}

// Each way a user closes the window cancels the check: the window goes at once, the check is told
// to stop, and the log says so once it has.
struct CloseWay {
    const char* name;
    std::function<void(NatCheckDialog&)> close;
};

class NatCheckCancel : public NatCheckWindow, public testing::WithParamInterface<CloseWay> {};

TEST_P(NatCheckCancel, EndsTheCheckAtOnceAndLogsThatItWasCancelled) {
    GetParam().close(*dialog);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(waitUntilGone());
    EXPECT_TRUE(check.sawCancel());
    EXPECT_EQ(logged, QStringList{QStringLiteral("The NAT check of UDP 5060 was cancelled.")});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NatCheckCancel,
    testing::Values(CloseWay{"CancelButton", [](NatCheckDialog& d) { d.cancelButton->click(); }},
                    CloseWay{"EscapeKey",
                             [](NatCheckDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
                    CloseWay{"CloseBox", [](NatCheckDialog& d) { d.close(); }}),
    [](const testing::TestParamInfo<CloseWay>& info) { return std::string(info.param.name); });

// A check that ended just before Cancel is not logged as a finding: the user asked to stop.
TEST_F(NatCheckWindow, AReportThatComesAfterCancelIsNotLogged) {
    // The check ends with its finding, but the window hears of it only after the click.
    check.end(aFinding());
    dialog->cancelButton->click();
    ASSERT_TRUE(waitUntilGone());
    EXPECT_EQ(logged, QStringList{QStringLiteral("The NAT check of UDP 5060 was cancelled.")});
}

// At program end the window goes while the check runs: the check is told to stop and nothing is
// logged into a log window that may be gone already.
TEST_F(NatCheckWindow, GoingWhileTheCheckRunsStopsItAndLogsNothing) {
    delete dialog;
    EXPECT_TRUE(QTest::qWaitFor([this] { return check.sawCancel(); }, WaitLimitMs));
    QTest::qWait(50);
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}
