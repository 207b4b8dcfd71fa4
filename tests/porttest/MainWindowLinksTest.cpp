/*
 * Shows the main window, clicks its two link labels and compares what an OpenedLinks object
 * recorded. One test sends press and release straight to each label and also checks its look and
 * place. The other clicks through the window, where anything lying over the label would take the
 * click instead.
 */
#include "BuildSettings.h"
#include "FormsFixture.h"
#include "OpenedLinks.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

class MainWindowLinks : public FormsFixture {
protected:
    void SetUp() override {
        FormsFixture::SetUp();
        mainWindow.show();
        // A failed ASSERT here makes gtest skip the test body, so no click is sent to a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    }

    const QString host = QString::fromUtf8(BuildSettings::TestServerHost);
};

TEST_F(MainWindowLinks, EachLabelShowsItsCaptionAndOpensItsLinkOncePerPress) {
    struct Row {
        TLinkLabel* label;
        QPoint position;
        QString caption;
        int pointSize;
        QString opened;
    };
    const Row rows[] = {
        {mainWindow.LinkLabel1, {200, 0}, host, 8, "http://" + host + "/"},
        {mainWindow.LinkLabel2, {8, 0}, "?", 9, "http://" + host + "/forum_post_4556.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption.toStdString());
        EXPECT_EQ(row.label->parentWidget(), &mainWindow);
        EXPECT_EQ(row.label->pos(), row.position);
        EXPECT_EQ(row.label->text(), row.caption);
        EXPECT_EQ(row.label->font().pointSize(), row.pointSize);
        EXPECT_TRUE(row.label->font().underline());
        EXPECT_EQ(row.label->LinkType(), tLinkType::lthttp);

        OpenedLinks opened;
        QTest::mousePress(row.label, Qt::LeftButton);
        QTest::mouseRelease(row.label, Qt::LeftButton);
        // Comparing the whole list catches a second opening as well as a wrong address.
        EXPECT_EQ(opened.links(), QStringList{row.opened});
    }
}

// Clicked where it shows, through the window as the mouse clicks, each link opens, also once a
// slot shows its verdict: what tells a screen reader the verdict covers no control.
TEST_F(MainWindowLinks, AClickWhereTheLinkShowsOpensItAlsoAfterAVerdict) {
    mainWindow.Label1->setText(QStringLiteral("[FAILED]"));
    for (TLinkLabel* label : {mainWindow.LinkLabel1, mainWindow.LinkLabel2}) {
        SCOPED_TRACE(label->text().toStdString());
        OpenedLinks opened;
        // geometry() is relative to the label's parent, which is the window itself, so its centre
        // can serve as a window position.
        QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {},
                          label->geometry().center());
        EXPECT_EQ(opened.links().size(), 1);
    }
}

} // namespace
