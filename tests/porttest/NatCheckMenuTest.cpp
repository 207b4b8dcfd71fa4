// Where the user starts the NAT check: the context menus of the slots and of the log window offer
// it for the ports typed into the slots, one check at a time, and starting it changes nothing in
// the main window.
#include "NatCheckMenu.h"
#include "ContextMenuChoice.h"
#include "FormsFixture.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int WaitLimitMs = 10000;

class NatCheckEntries : public FormsFixture {
protected:
    void SetUp() override {
        FormsFixture::SetUp();
        // Nothing answers STUN there: a check started here ends by itself without a finding.
        mainWindow.TCP.setHost(QStringLiteral("127.0.0.77"));
        mainWindow.Port2->setText(QStringLiteral("40001"));
        mainWindow.Port3->setText(QStringLiteral("5060"));
        mainWindow.Port4->setText(QStringLiteral("not a port"));
    }
    void TearDown() override {
        if (NatCheckDialog* running = mainWindow.natCheck.running())
            running->cancelButton->click();
        EXPECT_TRUE(QTest::qWaitFor([this] { return mainWindow.natCheck.running() == nullptr; },
                                    WaitLimitMs));
        FormsFixture::TearDown();
    }
};

} // namespace

TEST(NatCheckPort, IsTheNumberInASlotsBoxWhenItNamesAPort) {
    const std::vector<std::pair<QString, std::optional<std::uint16_t>>> cases{
        {"5060", 5060},          {" 40001 ", 40001},  {"1", 1},
        {"65535", 65535},        {"0", std::nullopt}, {"65536", std::nullopt},
        {"-5060", std::nullopt}, {"", std::nullopt},  {"5060x", std::nullopt}};
    for (const auto& [text, port] : cases)
        EXPECT_EQ(NatCheckMenu::portIn(text), port) << text.toStdString();
}

TEST_F(NatCheckEntries, EachSlotOffersTheCheckOfTheTypedPort) {
    EXPECT_TRUE(
        chooseFromContextMenu(*mainWindow.Label1, {}).contains(NatCheckMenu::actionText(5060)));
    EXPECT_EQ(chooseFromContextMenu(*mainWindow.Shape2, {}),
              QStringList{NatCheckMenu::actionText(40001)});
    EXPECT_EQ(chooseFromContextMenu(*mainWindow.Label4, {}), QStringList{});
    // The port box keeps its own entries, the check set apart after them.
    const QStringList box = chooseFromContextMenu(*mainWindow.Port1, {});
    EXPECT_TRUE(box.size() > 2 && box.endsWith(NatCheckMenu::actionText(5060)) &&
                box.value(box.size() - 2) == QStringLiteral("-"))
        << box.join('|').toStdString();
}

TEST_F(NatCheckEntries, TheLogWindowOffersEachTypedPortOnceBeforeAnyRun) {
    mainWindow.ViewLogClick();
    const QStringList entries = chooseFromContextMenu(*logWindow.LogMemo->viewport(), {});
    EXPECT_EQ(entries.filter(QStringLiteral("(takes minutes)")),
              (QStringList{NatCheckMenu::actionText(5060), NatCheckMenu::actionText(40001)}));
}

TEST_F(NatCheckEntries, ChoosingItStartsOneCheckAndLeavesTheMainWindowAsItWas) {
    const QString label = mainWindow.Label1->text();
    chooseFromContextMenu(*mainWindow.Label2, NatCheckMenu::actionText(40001));
    const QPointer<NatCheckDialog> running = mainWindow.natCheck.running();
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->isVisible());
    EXPECT_TRUE(mainWindow.Go->isEnabled());
    EXPECT_EQ(mainWindow.Label1->text(), label);
    EXPECT_EQ(chooseFromContextMenu(*mainWindow.Label2, {}), QStringList{});
    mainWindow.natCheck.start(5060);
    EXPECT_EQ(mainWindow.natCheck.running(), running);
    running->cancelButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.isNull(); }, WaitLimitMs));
    EXPECT_TRUE(logWindow.LogMemo->toPlainText().endsWith(
        QStringLiteral("The NAT check of UDP 40001 was cancelled.\n")))
        << logWindow.LogMemo->toPlainText().toStdString();
}
