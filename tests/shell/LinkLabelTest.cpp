/*
 * Exercises TLinkLabel with mouse events sent to a real form window, and with labels built
 * directly. In the form tests the press travels through Qt's normal delivery to the label;
 * OpenedLinks catches the link it opens, while PressRecorder shows which presses went on to the
 * form. Together they tell a press the label used from one it passed on. The remaining tests check
 * size, hint, font, owner and caption rules on the widget's own properties.
 */
#include "LinkLabel.h"
#include "EInvalidCast.h"
#include "OpenedLinks.h"
#include "PressRecorder.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Failure messages show sizes as width x height.
static void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << "x" << size.height();
}

namespace {

// A shown form with one link label on it, driven through the form's window like a real mouse.
class LinkLabelOnForm : public testing::Test {
protected:
    void SetUp() override {
        form.resize(300, 120);
        label = new TLinkLabel(&form);
        label->move(20, 20);
        label->setHyperLink("example.test/");
        form.show();
        // The window handle and the mouse events need a window that is really on screen; a failure
        // here skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    // Label geometry is in the form's coordinates, which are also the window's because the form is
    // top-level, so these points can go straight to QTest.
    QPoint onLabel() const { return label->geometry().center(); }
    QPoint offLabel() const { return label->geometry().bottomRight() + QPoint(60, 40); }
    QWindow* window() const { return form.windowHandle(); }

    OpenedLinks opened;
    QWidget form;
    // Owned by the form, which deletes it.
    TLinkLabel* label = nullptr;
    // Must stay declared after the form. The recorder is also the form's child, so it has to be
    // destroyed first and leave the child list before the form deletes what is in it.
    PressRecorder formPresses{&form};
};

TEST_F(LinkLabelOnForm, LeftPressOpensPrefixFollowedByLinkTextForEveryLinkType) {
    struct Case {
        tLinkType type;
        QString link;
        QString expected;
    };
    // Only some prefixes carry slashes: mailto, news, telnet and wais end at the colon. The last
    // case keeps both its inner and its trailing space.
    const Case cases[] = {
        {tLinkType::ltfile, "localhost/tmp/notes.txt", "file://localhost/tmp/notes.txt"},
        {tLinkType::ltftp, "ftp.example.test/pub/", "ftp://ftp.example.test/pub/"},
        {tLinkType::ltgopher, "gopher.example.test/1", "gopher://gopher.example.test/1"},
        {tLinkType::lthttp, "example.test/", "http://example.test/"},
        {tLinkType::lthttps, "example.test/forum_post_4556.html",
         "https://example.test/forum_post_4556.html"},
        {tLinkType::ltmailto, "user@example.test", "mailto:user@example.test"},
        {tLinkType::ltnews, "comp.lang.c++", "news:comp.lang.c++"},
        {tLinkType::lttelnet, "example.test:23", "telnet:example.test:23"},
        {tLinkType::ltwais, "example.test/db", "wais:example.test/db"},
        {tLinkType::lthttp, "example.test/a b ", "http://example.test/a b "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        label->setLinkType(c.type);
        label->setHyperLink(c.link);
        QTest::mouseClick(window(), Qt::LeftButton, {}, onLabel());
        ASSERT_FALSE(opened.links().isEmpty());
        EXPECT_EQ(opened.links().last(), c.expected);
    }
    // The last link alone would not reveal a click that opened two, so the total must equal the
    // number of cases.
    EXPECT_EQ(opened.links().size(), std::size(cases));
}

TEST_F(LinkLabelOnForm, LinkOpensOnThePressAndThePressGoesNoFurther) {
    QTest::mousePress(window(), Qt::LeftButton, {}, onLabel());
    // Checked before the release, which proves that the press alone opens the link. The http
    // prefix comes from the default link type, as SetUp sets only the link.
    EXPECT_EQ(opened.links(), QStringList{"http://example.test/"});
    QTest::mouseRelease(window(), Qt::LeftButton, {}, onLabel());
    EXPECT_EQ(opened.links().size(), 1);
    EXPECT_TRUE(formPresses.presses().isEmpty());
}

TEST_F(LinkLabelOnForm, MovingAwayBeforeReleaseDoesNotCancelTheLink) {
    QTest::mousePress(window(), Qt::LeftButton, {}, onLabel());
    QTest::mouseMove(window(), offLabel());
    QTest::mouseRelease(window(), Qt::LeftButton, {}, offLabel());
    EXPECT_EQ(opened.links(), QStringList{"http://example.test/"});
    EXPECT_TRUE(formPresses.presses().isEmpty());
}

TEST_F(LinkLabelOnForm, DoubleClickOpensTheLinkOnce) {
    // Qt delivers the second press of a double click as a separate double-click event, so a label
    // that acted on both would record two links.
    QTest::mouseDClick(window(), Qt::LeftButton, {}, onLabel());
    EXPECT_EQ(opened.links(), QStringList{"http://example.test/"});
}

TEST_F(LinkLabelOnForm, OtherButtonsOpenNothingAndKeepTheLabelsNormalBehaviour) {
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(window(), button, {}, onLabel());
        QTest::mouseDClick(window(), button, {}, onLabel());
    }
    EXPECT_TRUE(opened.links().isEmpty());
    // A plain label does not use a press, so it reaches the form, as it would without the link.
    const QList<Qt::MouseButton> passedOn{Qt::RightButton, Qt::RightButton, Qt::MiddleButton,
                                          Qt::MiddleButton};
    // Each button gives two presses: one from the click and one from the first half of the double
    // click. The second half arrives as MouseButtonDblClick, which PressRecorder does not count.
    EXPECT_EQ(formPresses.presses(), passedOn);
}

// The size of a label's caption text in its font, measured apart from the label.
QSize captionSize(const TLinkLabel& label) {
    return QFontMetrics(label.font()).size(0, label.text());
}

TEST_F(LinkLabelOnForm, LabelFitsItsCaptionOnceTheFormIsShown) {
    TLinkLabel* help = new TLinkLabel(&form);
    // This size is deliberately wider than the caption "?" needs, so the label has to shrink from
    // 85 pixels to pass.
    help->setGeometry(100, 60, 85, 17);
    help->setText("?");
    help->show();
    EXPECT_EQ(help->size(), captionSize(*help));
    // Guards the click below: at 70 pixels from the label's left edge it lies within the stored
    // 85, but beyond a fitted width under 60.
    ASSERT_LT(help->width(), 60);
    // Inside the stored size but outside the fitted caption: the form's, not the link's.
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(100 + 70, 60 + 8));
    EXPECT_TRUE(opened.links().isEmpty());
}

TEST_F(LinkLabelOnForm, LabelFollowsEachLaterCaptionAndFont) {
    const QSize firstSize = captionSize(*label);
    ASSERT_EQ(label->size(), firstSize);
    label->setText("example.test/forum_post_4556.html");
    // Makes sure the captions differ clearly in width, so a label that kept its first size could
    // not pass the next check.
    ASSERT_GT(captionSize(*label).width(), 2 * firstSize.width());
    EXPECT_EQ(label->size(), captionSize(*label)) << "after a longer caption";
    label->setText("?");
    EXPECT_EQ(label->size(), captionSize(*label)) << "after a shorter caption";
    QFont larger = label->font();
    // Text and font are separate triggers for refitting; here the caption stays "?" and only the
    // font grows.
    larger.setPointSize(3 * larger.pointSize());
    label->setFont(larger);
    EXPECT_EQ(label->size(), captionSize(*label)) << "after a larger font";
}

TEST_F(LinkLabelOnForm, HoverShowsTheHandCursorAndNeverTheHint) {
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    QLabel* plain = new QLabel("plain", &form);
    plain->move(20, 80);
    plain->show();
    struct Case {
        QWidget* widget;
        bool hintShown;
    };
    // The plain label shows that a hint request would show a hint here.
    for (const Case& c : {Case{label, false}, Case{plain, true}}) {
        c.widget->setToolTip("Olvarix");
        const QPoint at = c.widget->rect().center();
        // Sending the help event directly asks for the hint at once, without waiting for the hover
        // delay.
        QHelpEvent hover(QEvent::ToolTip, at, c.widget->mapToGlobal(at));
        QApplication::sendEvent(c.widget, &hover);
        EXPECT_EQ(QToolTip::isVisible(), c.hintShown) << c.widget->metaObject()->className();
        QToolTip::hideText();
        // hideText may hide the hint only after a short delay, so wait until it is gone; otherwise
        // it could still count as visible in a later check.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    }
}

TEST(LinkLabel, ConstructorMakesAnUnderlinedBlueHandCursorLabelWithoutCaption) {
    QWidget form;
    QFont styled("Serif", 14);
    styled.setBold(true);
    styled.setItalic(true);
    styled.setStrikeOut(true);
    // Set before the label is built, so the label starts from this font. It must drop bold, italic
    // and strike-out but keep the family and the size of 14.
    form.setFont(styled);
    const TLinkLabel label(&form);

    const QFont font = label.font();
    EXPECT_TRUE(font.underline());
    EXPECT_FALSE(font.bold());
    EXPECT_FALSE(font.italic());
    EXPECT_FALSE(font.strikeOut());
    EXPECT_EQ(font.family(), styled.family());
    EXPECT_EQ(font.pointSize(), 14);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(label.text().isEmpty());
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.LinkType(), tLinkType::lthttp);
    EXPECT_TRUE(label.HyperLink().isEmpty());
}

TEST(LinkLabel, OwnerMustBeAFormOrNothing) {
    // Without an owner nothing else deletes the label, hence the unique_ptr; the owned one below
    // is left to its form.
    const auto unowned = std::make_unique<TLinkLabel>();
    EXPECT_EQ(unowned->parentWidget(), nullptr);

    QWidget form;
    const TLinkLabel* owned = new TLinkLabel(&form);
    EXPECT_EQ(owned->parentWidget(), &form);

    QWidget* box = new QWidget(&form);
    try {
        new TLinkLabel(box);
        ADD_FAILURE() << "a control that is not a form was taken as owner";
    } catch (const EInvalidCast& error) {
        EXPECT_STREQ(error.what(), "Invalid class typecast");
    }
    // The failed construction must leave no label behind among the children of the refused owner.
    EXPECT_TRUE(box->findChildren<TLinkLabel*>().isEmpty());
}

TEST(LinkLabel, CaptionFollowsHyperLinkOnlyWhileEmpty) {
    struct Case {
        QString caption;
        QString expectedCaption;
    };
    // With an empty caption the first link fills it, and the second finds it filled and leaves it
    // alone. A caption of "?" is untouched by both, yet HyperLink takes the newest value each
    // time.
    for (const Case& c : {Case{"", "example.test/"}, Case{"?", "?"}}) {
        TLinkLabel label;
        label.setText(c.caption);
        label.setHyperLink("example.test/");
        label.setHyperLink("example.test/forum_post_4556.html");
        EXPECT_EQ(label.text(), c.expectedCaption);
        EXPECT_EQ(label.HyperLink(), "example.test/forum_post_4556.html");
    }
}

} // namespace
