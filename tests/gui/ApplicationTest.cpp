/*
 * Checks what happens when an exception leaves a handler that the event loop runs: an error box
 * with the message, or silence for EAbort, and in both cases a loop that goes on dispatching. The
 * error tests create a ModalBoxCatcher first, throw through throwFromHandler, and then read the
 * boxes that the catcher recorded. The parameterised cases pin how an exception's message becomes
 * the box's text.
 */
#include "Application.h"
#include "ModalBoxCatcher.h"
#include "PlatformErrors.h"

#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

namespace {

// Raises the exception from a handler that the event loop runs, then waits until that handler
// has ended.
void throwFromHandler(std::function<void()> thrower) {
    bool started = false;
    // The zero timer makes the loop call the thrower; thrown straight from the test body, the
    // exception would reach googletest instead of the application.
    QTimer::singleShot(0, qApp, [&started, thrower] {
        // Set before the throw, since nothing after thrower() would run.
        started = true;
        thrower();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
}

// True when the event loop still dispatches a handler queued after the failed one.
bool loopStillRuns() {
    bool ran = false;
    QTimer::singleShot(0, qApp, [&ran] { ran = true; });
    return QTest::qWaitFor([&] { return ran; }, 5000);
}

// One exception and the box text it must lead to. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct ErrorCase {
    const char* name;
    std::function<void()> thrower;
    QString expectedText;
};

// googletest finds this overload by argument type and prints the name in place of the struct's raw
// bytes.
void PrintTo(const ErrorCase& errorCase, std::ostream* out) {
    *out << errorCase.name;
}

class EventLoopErrorBox : public testing::TestWithParam<ErrorCase> {};

} // namespace

TEST_P(EventLoopErrorBox, ShowsTheMessageInAnErrorBoxAndTheLoopGoesOn) {
    ModalBoxCatcher catcher;
    throwFromHandler(GetParam().thrower);
    ASSERT_TRUE(catcher.waitForBoxes(1));
    ASSERT_TRUE(loopStillRuns());

    ASSERT_EQ(catcher.boxes().size(), 1u);
    const CaughtBox& box = catcher.boxes().front();
    EXPECT_EQ(box.caption, QStringLiteral("gui_application_test"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, GetParam().expectedText);
    // Plain text is what makes the "<b>" of MarkupShownAsTyped appear as typed.
    EXPECT_EQ(box.textFormat, Qt::PlainText);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(box.modal);
}

// The expected texts follow one rule: a full stop is added when the last character sorts after '.'
// (0x2E). So "path/" gains one, as '/' is 0x2F, while endings in '!' (0x21), '-' (0x2D), a blank
// (0x20) or '.' itself stay as they are, and an empty message stays empty.
INSTANTIATE_TEST_SUITE_P(
    MessagesAndFullStop, EventLoopErrorBox,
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
                      // The literal is split because a hex escape takes in every hex digit that
                      // follows, and 'e' is one: "\x9fe" would be read as a single, too large
                      // value.
                      throw Exception("Gr\xc3\xbc\xc3\x9f"
                                      "e");
                  },
                  QStringLiteral("Gr\u00fc\u00dfe.")},
        ErrorCase{"StandardException", [] { throw std::out_of_range("index"); },
                  QStringLiteral("index.")},
        ErrorCase{"NotAnException", [] { throw 42; }, QStringLiteral("Unknown exception.")}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(EventLoopErrorBox, SilentAbortShowsNoBoxAndTheLoopGoesOn) {
    ModalBoxCatcher catcher;
    throwFromHandler([] { throw EAbort(); });
    ASSERT_TRUE(loopStillRuns());
    // There is no event to wait for when no box is expected, so this gives a wrongly shown one
    // time to appear.
    QTest::qWait(200);
    EXPECT_TRUE(catcher.boxes().empty());
}

TEST(EventLoopErrorBox, LaterFailuresEachGetTheirOwnBox) {
    ModalBoxCatcher catcher;
    throwFromHandler([] { throw Exception("first"); });
    ASSERT_TRUE(catcher.waitForBoxes(1));
    throwFromHandler([] { throw EAbort(); });
    throwFromHandler([] { throw Exception("second"); });
    // Counts from the catcher's creation: "first" and "second" make two, and the EAbort between
    // them adds none.
    ASSERT_TRUE(catcher.waitForBoxes(2));
    ASSERT_TRUE(loopStillRuns());
    ASSERT_EQ(catcher.boxes().size(), 2u);
    EXPECT_EQ(catcher.boxes()[0].text, QStringLiteral("first."));
    EXPECT_EQ(catcher.boxes()[1].text, QStringLiteral("second."));
}

TEST(ApplicationTitle, IsTheExecutableNameWithoutDirectory) {
    // The cast needs qApp to be an Application, not a plain QApplication.
    EXPECT_EQ(static_cast<Application*>(qApp)->title(), QStringLiteral("gui_application_test"));
}
