#include "FormsFixture.h"
#include "ModalBoxCatcher.h"

#include <QAbstractButton>
#include <QTest>
#include <ostream>

namespace {

class DoWarning : public FormsFixture {};

struct Answer {
    const char* name;
    ModalBoxCatcher::Answer answer;
};

void PrintTo(const Answer& answer, std::ostream* out) {
    *out << answer.name;
}

class DoWarningClosedBy : public FormsFixture, public testing::WithParamInterface<Answer> {};

} // namespace

TEST_F(DoWarning, ShowsAnInformationBoxWithTheTextAsTyped) {
    const QString messages[] = {QStringLiteral("<b>5060"), QStringLiteral("a & b <i>c</i>"),
                                QStringLiteral("Port 70000 is not valid. ").repeated(200)};
    mainWindow.show();
    ModalBoxCatcher catcher;
    for (const QString& message : messages)
        mainWindow.DoWarning(message);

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
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

TEST_F(DoWarning, WritesNothingToTheLog) {
    ModalBoxCatcher catcher;
    mainWindow.DoWarning(QStringLiteral("Could not connect"));
    EXPECT_EQ(logWindow.LogMemo->toPlainText(), QStringLiteral("\n"));
}

TEST_P(DoWarningClosedBy, ReturnsOnceTheBoxIsClosed) {
    mainWindow.show();
    ModalBoxCatcher catcher(GetParam().answer);
    mainWindow.DoWarning(QStringLiteral("Unable to bind"));
    EXPECT_EQ(catcher.boxes().size(), 1u);
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DoWarningClosedBy,
    testing::Values(Answer{"OkButton", &ModalBoxCatcher::pressOk},
                    Answer{"Esc", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
                    Answer{"Enter",
                           [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
                    Answer{"CloseBox", [](QMessageBox& box) { box.close(); }}),
    [](const testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });
