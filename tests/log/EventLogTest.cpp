/*
 * Checks AppendLogLine(), which adds a line at the end of a memo, and LogLine(), which builds such
 * a line from a time, regional settings and a message. The append tests use real QPlainTextEdit
 * widgets and look at the whole text, the caret and the scroll position, since appending affects
 * all three.
 */
#include "EventLog.h"

#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <utility>

namespace {

struct AppendCase {
    const char* name;
    QString initialText;
    QStringList lines;
    QString expected;
};

TEST(AppendLogLine, EveryLineStandsOnItsOwnLine) {
    // Where the break goes depends on how the text ends. Empty text, or text ending in a break,
    // gets the line followed by a break: "" becomes "A\n", then "A\nB\n". Other text gets the
    // break first and none after: "A\nnote" becomes "A\nnote\nB", which again ends without a
    // break, so C follows in the same way.
    const AppendCase cases[] = {
        {"after a clear the first line comes first", "", {"A", "B"}, "A\nB\n"},
        {"the memo's initial empty line stays before the first line", "\n", {"A"}, "\nA\n"},
        {"after typed text a break comes first and none after", "A\nnote", {"B"}, "A\nnote\nB"},
        {"later lines keep to that form", "A\nnote", {"B", "C"}, "A\nnote\nB\nC"},
        {"typed text that ends in a break changes nothing", "A\nnote\n", {"B"}, "A\nnote\nB\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit memo;
        memo.setPlainText(c.initialText);
        for (const auto& line : c.lines) {
            AppendLogLine(memo, line);
        }
        EXPECT_EQ(memo.toPlainText().toStdString(), c.expected.toStdString());
    }
}

TEST(AppendLogLine, AddsAtTheEndWhereverTheCaretWasAndMovesItThere) {
    // A selection from 2 to 8, a bare caret at 2, a selection that ends at the end.
    for (const auto& [anchor, position] : {std::pair{2, 8}, std::pair{2, 2}, std::pair{8, 13}}) {
        SCOPED_TRACE(testing::Message() << anchor << " to " << position);
        QPlainTextEdit memo;
        // "first\n" has 6 characters and "second\n" has 7, so position 13 is the end of the
        // document.
        memo.setPlainText("first\nsecond\n");
        QTextCursor caret(memo.document());
        caret.setPosition(anchor);
        // KeepAnchor selects from anchor to position; when both are equal, a bare caret remains.
        caret.setPosition(position, QTextCursor::KeepAnchor);
        memo.setTextCursor(caret);

        AppendLogLine(memo, "third");

        EXPECT_EQ(memo.toPlainText().toStdString(), "first\nsecond\nthird\n");
        EXPECT_FALSE(memo.textCursor().hasSelection());
        EXPECT_TRUE(memo.textCursor().atEnd());
    }
}

TEST(AppendLogLine, TypingAfterwardsGoesToTheEnd) {
    QPlainTextEdit memo;
    memo.clear();
    AppendLogLine(memo, "A");
    // insertPlainText() writes at the caret, which the append before has left at the end. The text
    // then ends in "typed" without a break, so B gets its break in front.
    memo.insertPlainText("typed");
    AppendLogLine(memo, "B");

    EXPECT_EQ(memo.toPlainText().toStdString(), "A\ntyped\nB");
}

// Both rectangles are in viewport coordinates, and the whole caret has to lie inside. With the
// caret at the end of the text, this means that the last line is visible.
bool caretInView(const QPlainTextEdit& memo) {
    return memo.viewport()->rect().contains(memo.cursorRect());
}

void appendLines(QPlainTextEdit& memo, int count) {
    for (int line = 0; line < count; ++line) {
        AppendLogLine(memo, QStringLiteral("line %1").arg(line));
    }
}

// The memo has been shown once before in each case, so its own first-show scroll is spent.
TEST(AppendLogLine, TheLastLineIsInViewWhetherLinesCameWhileShownOrHidden) {
    for (const bool hiddenWhileLogging : {false, true}) {
        SCOPED_TRACE(hiddenWhileLogging ? "hidden while logging" : "shown while logging");
        QPlainTextEdit memo;
        memo.resize(200, 100);
        memo.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
        if (hiddenWhileLogging) {
            memo.hide();
        }
        // A hundred lines are far more than a memo 100 pixels high can show, so the end is visible
        // only if the memo has scrolled.
        appendLines(memo, 100);
        memo.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
        EXPECT_GT(memo.verticalScrollBar()->value(), 0);
        EXPECT_TRUE(caretInView(memo));
    }
}

TEST(AppendLogLine, ShowingAgainWithNoNewLinesKeepsWhereTheUserScrolled) {
    QPlainTextEdit memo;
    memo.resize(200, 100);
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    memo.hide();
    appendLines(memo, 100);
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    // Scrolls to the top as a user would, with the caret still at the end. No line comes before
    // the next show, so that show must not jump back to the caret.
    memo.verticalScrollBar()->setValue(0);
    memo.hide();
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    EXPECT_EQ(memo.verticalScrollBar()->value(), 0);
}

struct LineCase {
    RegionalSettings settings;
    QDateTime when;
    const char* message;
    const char* expected;
};

TEST(LogLine, JoinsTimestampAndMessage) {
    using Position = RegionalSettings::DesignatorPosition;
    const RegionalSettings us{"M/d/yyyy", "/", ":", false, true, "AM", "PM", Position::AfterTime};
    // The slashes in the date format stand for the separator given next, so 7 March 2008 reads
    // 07.03.2008. The same evening time reads 21:05:02 here and 9:05:02 PM in the us settings.
    const RegionalSettings german{"dd/MM/yyyy", ".",  ":",  true,
                                  false,        "AM", "PM", Position::AfterTime};
    const QDate date(2008, 3, 7);
    // In the last row the time is midnight to the second, so only the date is printed; the 250
    // milliseconds do not bring the time back.
    const LineCase cases[] = {
        {us, QDateTime(date, QTime(21, 5, 2)), "Connecting to server...",
         "3/7/2008 9:05:02 PM : Connecting to server..."},
        {german, QDateTime(date, QTime(21, 5, 2)), "Connected to Server.",
         "07.03.2008 21:05:02 : Connected to Server."},
        {german, QDateTime(date, QTime(0, 0, 0, 250)),
         "Sent request for PING on port 5060 to server",
         "07.03.2008 : Sent request for PING on port 5060 to server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(LogLine(c.when, c.settings, c.message).toStdString(), c.expected);
    }
}

} // namespace
