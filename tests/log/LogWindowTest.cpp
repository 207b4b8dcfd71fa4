/*
 * Runs the log window and the main window's command that opens it as real widgets, both supplied
 * by FormsFixture. The tests cover the window's starting state, its layout, its icon, and how it
 * is shown, restored and closed. One log window object lives through a whole test, so text put in
 * its memo must still be there after it is hidden and shown again.
 */
#include "FormsFixture.h"
#include "Icons.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class LogWindow : public FormsFixture {};

} // namespace

TEST_F(LogWindow, StartsHiddenWithOneEmptyLineAndItsStoredProperties) {
    EXPECT_FALSE(logWindow.isVisible());
    EXPECT_EQ(logWindow.windowTitle(), QStringLiteral("Log"));
    EXPECT_EQ(logWindow.pos(), QPoint(367, 334));
    EXPECT_EQ(logWindow.size(), QSize(417, 212));
    EXPECT_EQ(logWindow.font().pointSize(), 8);

    QPlainTextEdit* memo = logWindow.LogMemo;
    // A lone newline makes two empty blocks in a QPlainTextEdit, which matters when lines are
    // appended later.
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("\n"));
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->font().pointSize(), 8);
}

TEST_F(LogWindow, MemoFillsTheWindowAndFollowsItsSize) {
    logWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&logWindow));
    EXPECT_EQ(logWindow.LogMemo->geometry(), QRect(0, 0, 417, 212));
    logWindow.resize(500, 300);
    // Serves the pending events, so the layout has followed the resize before the geometry is
    // read.
    QTest::qWait(0);
    EXPECT_EQ(logWindow.LogMemo->geometry(), QRect(0, 0, 500, 300));
}

TEST_F(LogWindow, CarriesItsOwnIconNotTheProgramIcon) {
    const QImage own = logWindow.windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(own, Icons::logWindowIcon().pixmap(32, 32).toImage());
    // Without this check the comparison above would also pass if both icons were the same picture.
    EXPECT_NE(own, Icons::mainIcon().pixmap(32, 32).toImage());
    EXPECT_EQ(logWindow.windowIcon().actualSize(QSize(16, 16)), QSize(16, 16));
}

TEST_F(LogWindow, ViewLogShowsItWithTheLogUnchanged) {
    logWindow.LogMemo->setPlainText(QStringLiteral("typed by the user"));
    mainWindow.show();
    mainWindow.ViewLog->click();
    EXPECT_TRUE(logWindow.isVisible());
    EXPECT_EQ(logWindow.pos(), QPoint(367, 334));
    EXPECT_EQ(logWindow.LogMemo->toPlainText(), QStringLiteral("typed by the user"));
}

TEST_F(LogWindow, ViewLogRestoresAMinimisedLogWindowInItsPlace) {
    logWindow.showMinimized();
    ASSERT_TRUE(logWindow.isMinimized());
    mainWindow.ViewLogClick();
    EXPECT_TRUE(logWindow.isVisible());
    EXPECT_FALSE(logWindow.isMinimized());
    EXPECT_EQ(logWindow.pos(), QPoint(367, 334));
    EXPECT_EQ(logWindow.size(), QSize(417, 212));
}

TEST_F(LogWindow, ClosingOnlyHidesItAnyNumberOfTimes) {
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        mainWindow.ViewLogClick();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&logWindow));
        logWindow.LogMemo->appendPlainText(QStringLiteral("line"));
        // The next round shows and fills the same window, so closing must leave the widget and its
        // memo alive.
        EXPECT_TRUE(logWindow.close());
        QTest::qWait(0);
        EXPECT_FALSE(logWindow.isVisible());
        EXPECT_TRUE(mainWindow.isVisible());
    }
    // Each append opens a new block: the initial "\n" becomes "\n\nline", and two more rounds add
    // "\nline" each.
    EXPECT_EQ(logWindow.LogMemo->toPlainText(), QStringLiteral("\n\nline\nline\nline"));
}
