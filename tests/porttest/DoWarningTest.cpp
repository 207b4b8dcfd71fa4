/*
 * Checks the box that DoWarning opens: its text, buttons, place on the screen and ways of being
 * closed, and that the log stays untouched. A ModalBoxCatcher must exist before each call, because
 * the box is modal and something has to close it before the test can go on. The catcher either
 * records the box for checks after the call or runs a callback while the box is still open, which
 * is how the text layout gets measured.
 */
#include "FormsFixture.h"
#include "ModalBoxCatcher.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <ostream>
#include <vector>

namespace {

class DoWarning : public FormsFixture {};

// One way to close the box, with the name that the test instance carries.
struct Answer {
    const char* name;
    ModalBoxCatcher::Answer answer;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Answer's namespace;
// failures then print the name instead of raw bytes.
void PrintTo(const Answer& answer, std::ostream* out) {
    *out << answer.name;
}

// Takes only the parameter interface, since the fixture already brings the test base class and
// TestWithParam would add a second one.
class DoWarningClosedBy : public FormsFixture, public testing::WithParamInterface<Answer> {};

} // namespace

TEST_F(DoWarning, ShowsAnInformationBoxWithTheTextAsTyped) {
    // Markup, an unclosed tag and an ampersand must come through literally; the last text is 25
    // characters repeated 200 times, 5000 in all.
    const QString messages[] = {QStringLiteral("<b>5060"), QStringLiteral("a & b <i>c</i>"),
                                QStringLiteral("Port 70000 is not valid. ").repeated(200)};
    mainWindow.show();
    ModalBoxCatcher catcher;
    for (const QString& message : messages)
        mainWindow.DoWarning(message);

    // Fatal on a mismatch, because the loop below indexes the caught boxes by message.
    ASSERT_EQ(catcher.boxes().size(), std::size(messages));
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        const CaughtBox& box = catcher.boxes()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(box.caption, QStringLiteral("Information"));
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.text, messages[i]);
        EXPECT_EQ(box.textFormat, Qt::PlainText);
        EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(box.defaultButton, QStringLiteral("OK"));
        EXPECT_EQ(box.escapeButton, QStringLiteral("OK"));
        EXPECT_TRUE(box.modal);
    }
}

TEST_F(DoWarning, BoxIsCentredOnTheScreenNotOnTheWindow) {
    mainWindow.show();
    ModalBoxCatcher catcher;
    mainWindow.DoWarning(QStringLiteral("Invalid port"));
    ASSERT_EQ(catcher.boxes().size(), 1u);
    const CaughtBox& box = catcher.boxes().front();
    const QPoint offset = box.frame.center() - box.screen.center();
    // The length is |x| + |y|, so an offset of (1, 1) passes and (2, 1) fails. The small allowance
    // covers rounding, as a rectangle with an even side has no exact middle pixel.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

// What the box shows of a message: whether every line of it fits in the box's width, whether it
// all shows without scrolling, and whether the box lies on the screen.
struct ShownText {
    QString text;
    bool linesFitTheWidth = false;
    bool allVisible = false;
    bool scrolls = false;
    bool boxOnScreen = false;
};

// Must run while the box is open and laid out. If the box holds no text view, the flags all stay
// false, so the caller's expectations fail instead of a null pointer being used.
ShownText shownText(const QMessageBox& box) {
    ShownText shown;
    const auto* view = box.findChild<QPlainTextEdit*>();
    if (view == nullptr)
        return shown;
    shown.text = view->toPlainText();
    shown.linesFitTheWidth = true;
    // A block is a paragraph and may wrap into several layout lines; one line wider than the
    // viewport is enough to clear the flag for good.
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int n = 0; n < layout->lineCount(); ++n)
            shown.linesFitTheWidth =
                shown.linesFitTheWidth &&
                layout->lineAt(n).naturalTextWidth() <= view->viewport()->width();
    }
    // A scroll range above zero means that some of the text lies outside the viewport.
    shown.scrolls = view->verticalScrollBar()->maximum() > 0;
    // Without scrolling, the view could still be cut off by the box, so its rectangle has to lie
    // inside the box too.
    shown.allVisible = !shown.scrolls && box.rect().contains(view->geometry());
    // Compares the box with its window frame against the screen area left free by panels and
    // docks.
    shown.boxOnScreen = box.screen()->availableGeometry().contains(box.frameGeometry());
    return shown;
}

// A word wider than the box, as typed into a port box, breaks to fit; a text taller than the
// screen scrolls inside a box that stays on the screen.
TEST_F(DoWarning, ShowsTheWholeTextOfALongWordAndScrollsPastTheScreen) {
    const QString longWord =
        QString(400, QLatin1Char('9')) + QStringLiteral(" is not a valid port");
    // Without any space to break at, 40000 digits have to wrap inside the word and still come out
    // taller than the screen.
    const QString pastTheScreen = QString(40000, QLatin1Char('9'));
    mainWindow.show();
    std::vector<ShownText> shown;
    // Measures first and presses OK last, since the press closes the box whose layout is being
    // read.
    ModalBoxCatcher catcher([&](QMessageBox& box) {
        shown.push_back(shownText(box));
        ModalBoxCatcher::pressOk(box);
    });
    mainWindow.DoWarning(longWord);
    mainWindow.DoWarning(pastTheScreen);

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, longWord);
    EXPECT_TRUE(shown[0].linesFitTheWidth);
    EXPECT_TRUE(shown[0].allVisible);
    EXPECT_TRUE(shown[0].boxOnScreen);
    EXPECT_EQ(shown[1].text, pastTheScreen);
    EXPECT_TRUE(shown[1].linesFitTheWidth);
    EXPECT_TRUE(shown[1].scrolls);
    EXPECT_TRUE(shown[1].boxOnScreen);
}

TEST_F(DoWarning, WritesNothingToTheLog) {
    ModalBoxCatcher catcher;
    mainWindow.DoWarning(QStringLiteral("Could not connect"));
    // The log is expected to hold just this newline, so any text written by the warning would show
    // up here.
    EXPECT_EQ(logWindow.LogMemo->toPlainText(), QStringLiteral("\n"));
}

TEST_P(DoWarningClosedBy, ReturnsOnceTheBoxIsClosed) {
    mainWindow.show();
    ModalBoxCatcher catcher(GetParam().answer);
    mainWindow.DoWarning(QStringLiteral("Unable to bind"));
    EXPECT_EQ(catcher.boxes().size(), 1u);
    // Besides returning, the call must leave no modal window behind that would block the main
    // window.
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr);
}

// The last argument turns each name into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, DoWarningClosedBy,
    testing::Values(Answer{"OkButton", &ModalBoxCatcher::pressOk},
                    Answer{"Esc", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
                    Answer{"Enter",
                           [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
                    Answer{"CloseBox", [](QMessageBox& box) { box.close(); }}),
    [](const testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });
