#include "Application.h"
#include "HandlerBoundary.h"
#include "ModalBoxCatcher.h"
#include "PlatformErrors.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>

namespace {

// Raises the exception from a handler that the event loop runs, then waits until that handler
// has ended.
void throwFromHandler(std::function<void()> thrower) {
    bool started = false;
    QTimer::singleShot(0, qApp, [&started, thrower] {
        started = true;
        thrower();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
}

// Raises the exception from a button's click handler connected through the tool's own handler
// boundary, as the main window connects its buttons; returns once the click has been handled.
void throwFromGuardedClick(std::function<void()> thrower) {
    QPushButton button;
    button.show();
    QObject::connect(&button, &QPushButton::clicked, &button,
                     HandlerBoundary::guarded(std::move(thrower)));
    QTest::mouseClick(&button, Qt::LeftButton);
}

// Where an exception escapes a handler: both must answer it alike.
struct Route {
    const char* name;
    void (*raise)(std::function<void()> thrower);
};

const Route Routes[] = {{"EventLoop", &throwFromHandler}, {"GuardedClick", &throwFromGuardedClick}};

// True when the event loop still dispatches a handler queued after the failed one.
bool loopStillRuns() {
    bool ran = false;
    QTimer::singleShot(0, qApp, [&ran] { ran = true; });
    return QTest::qWaitFor([&] { return ran; }, 5000);
}

struct ErrorCase {
    const char* name;
    std::function<void()> thrower;
    QString expectedText;
};

void PrintTo(const Route& route, std::ostream* out) {
    *out << route.name;
}

void PrintTo(const ErrorCase& errorCase, std::ostream* out) {
    *out << errorCase.name;
}

class ErrorBox : public testing::TestWithParam<std::tuple<Route, ErrorCase>> {};
class SilentAbort : public testing::TestWithParam<Route> {};

std::string routeAndCaseName(const testing::TestParamInfo<std::tuple<Route, ErrorCase>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

} // namespace

TEST_P(ErrorBox, ShowsTheMessageInAnErrorBoxAndTheLoopGoesOn) {
    const auto& [route, errorCase] = GetParam();
    ModalBoxCatcher catcher;
    route.raise(errorCase.thrower);
    ASSERT_TRUE(catcher.waitForBoxes(1));
    ASSERT_TRUE(loopStillRuns());

    ASSERT_EQ(catcher.boxes().size(), 1u);
    const CaughtBox& box = catcher.boxes().front();
    EXPECT_EQ(box.caption, QStringLiteral("gui_application_test"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, errorCase.expectedText);
    EXPECT_EQ(box.textFormat, Qt::PlainText);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(box.modal);
}

INSTANTIATE_TEST_SUITE_P(
    MessagesAndFullStop, ErrorBox,
    testing::Combine(
        testing::ValuesIn(Routes),
        testing::Values(
            ErrorCase{"LetterGetsFullStop", [] { throw ESocketError("Socket Error # 10061"); },
                      QStringLiteral("Socket Error # 10061.")},
            ErrorCase{"WordGetsFullStop", [] { throw EConvertError("Invalid value"); },
                      QStringLiteral("Invalid value.")},
            ErrorCase{"SlashSortsAfterFullStop", [] { throw Exception("path/"); },
                      QStringLiteral("path/.")},
            ErrorCase{"FullStopKept", [] { throw EReadError("Stream read error."); },
                      QStringLiteral("Stream read error.")},
            ErrorCase{"ExclamationSortsBefore", [] { throw Exception("Stop!"); },
                      QStringLiteral("Stop!")},
            ErrorCase{"HyphenSortsBefore", [] { throw Exception("a -"); }, QStringLiteral("a -")},
            ErrorCase{"BlankSortsBefore", [] { throw Exception("trailing "); },
                      QStringLiteral("trailing ")},
            ErrorCase{"EmptyStaysEmpty", [] { throw Exception(""); }, QString()},
            ErrorCase{"MarkupShownAsTyped", [] { throw Exception("<b>5060"); },
                      QStringLiteral("<b>5060.")},
            ErrorCase{"Utf8Message",
                      [] {
                          throw Exception("Gr\xc3\xbc\xc3\x9f"
                                          "e");
                      },
                      QStringLiteral("Gr\u00fc\u00dfe.")},
            ErrorCase{"StandardException", [] { throw std::out_of_range("index"); },
                      QStringLiteral("index.")},
            ErrorCase{"NotAnException", [] { throw 42; }, QStringLiteral("Unknown exception.")})),
    routeAndCaseName);

TEST_P(SilentAbort, ShowsNoBoxAndTheLoopGoesOn) {
    ModalBoxCatcher catcher;
    GetParam().raise([] { throw EAbort(); });
    ASSERT_TRUE(loopStillRuns());
    QTest::qWait(200);
    EXPECT_TRUE(catcher.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(BothRoutes, SilentAbort, testing::ValuesIn(Routes),
                         [](const testing::TestParamInfo<Route>& info) {
                             return std::string(info.param.name);
                         });

TEST(ErrorBox, LaterFailuresEachGetTheirOwnBox) {
    ModalBoxCatcher catcher;
    throwFromHandler([] { throw Exception("first"); });
    ASSERT_TRUE(catcher.waitForBoxes(1));
    throwFromHandler([] { throw EAbort(); });
    throwFromHandler([] { throw Exception("second"); });
    ASSERT_TRUE(catcher.waitForBoxes(2));
    ASSERT_TRUE(loopStillRuns());
    ASSERT_EQ(catcher.boxes().size(), 2u);
    EXPECT_EQ(catcher.boxes()[0].text, QStringLiteral("first."));
    EXPECT_EQ(catcher.boxes()[1].text, QStringLiteral("second."));
}

TEST(ApplicationTitle, IsTheExecutableNameWithoutDirectory) {
    EXPECT_EQ(static_cast<Application*>(qApp)->title(), QStringLiteral("gui_application_test"));
}
