// The tool's menu entry that opens a pinhole in the router's IPv6 firewall, after the run over
// IPv6 told which ports failed there: the real miniupnpd, a datagram from the internet as proof.
#include "PinholeLab.h"

#include "ContextMenuChoice.h"
#include "CurrentRegionalSettings.h"
#include "ForwardMenu.h"
#include "Lab.h"
#include "LocalClock.h"
#include "NamespaceScope.h"
#include "TestRunFixture.h"
#include "Timestamp.h"
#include "Unit2.h"

#include <QRegularExpression>
#include <QTest>

namespace {

constexpr int LeaseSeconds = 2 * 60 * 60;
// Discovery over IPv6 waits a second (two while answers keep coming), PCP's question one more
// when no IGD answered; the rest is slack for a loaded machine.
constexpr int RouterAnswerBoundMs = 8000;
// The lab router lets the LAN open ports from 1024 up only, over UPnP.
constexpr std::uint16_t PortKeptByTheRouter = 1000;

const QString Offer = QStringLiteral("To have the router let a failed port in to this computer "
                                     "over IPv6, right-click its slot or this log.");

QStringList pinholesIn(const QStringList& entries) {
    return entries.filter(QRegularExpression(QStringLiteral("^Open UDP ")));
}

class PinholeMenu : public TestRunFixture {
protected:
    void SetUp() override {
        if (const auto reason = Lab::unavailableReason())
            GTEST_SKIP() << *reason;
        TestRunFixture::SetUp();
    }

    void TearDown() override {
        seat.reset();
        lab.reset();
        TestRunFixture::TearDown();
    }

    // The router asked as after a run over IPv6 in which `failed` did not pass; the lines it
    // logged.
    QStringList askAfterRun(RouterDaemons::Options options,
                            const std::vector<std::uint16_t>& failed) {
        lab = std::make_unique<PinholeLab>(options);
        seat.emplace(lab->pc());
        // Its menu is set up once it is shown, as after a run.
        mainWindow.ViewLog->click();
        setPortTexts({QStringLiteral("5060"), QString::number(PortKeptByTheRouter),
                      QStringLiteral("40002"), QString()});
        const qsizetype before = logMessages().size();
        mainWindow.pinholes.ask(failed, PinholeLab::PcAddress);
        EXPECT_TRUE(waitForRouter());
        return logMessages().mid(before);
    }

    bool waitForRouter() {
        return QTest::qWaitFor([this] { return !mainWindow.pinholes.busy(); }, RouterAnswerBoundMs);
    }

    // Chooses the pinhole of `port` from `widget`'s menu; the line it logged.
    QString openFrom(QWidget& widget, std::uint16_t port) {
        const qsizetype before = logMessages().size();
        asked = CurrentLocalTime();
        const QStringList menu =
            chooseFromContextMenu(widget, ForwardMenu::pinholeActionText(port));
        EXPECT_TRUE(menu.contains(ForwardMenu::pinholeActionText(port)))
            << menu.join('|').toStdString();
        EXPECT_TRUE(waitForRouter());
        answered = CurrentLocalTime();
        const QStringList after = logMessages().mid(before);
        EXPECT_EQ(after.size(), 1) << after.join('\n').toStdString();
        return after.value(0);
    }

    // The line of a pinhole opened, its lease ending two hours after a moment while it was made.
    void expectOpened(const QString& line, std::uint16_t port) const {
        QStringList lines;
        for (QDateTime at = asked; at <= answered.addSecs(1); at = at.addSecs(1))
            lines << QStringLiteral("UDP %1 is now open to this computer (2001:db8:6e::10) over "
                                    "IPv6 until %2. Press Go to test it again.")
                         .arg(port)
                         .arg(FormatTimestamp(at.addSecs(LeaseSeconds), CurrentRegionalSettings()));
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    }

    std::unique_ptr<PinholeLab> lab;
    std::optional<NamespaceScope> seat;
    QDateTime asked;
    QDateTime answered;
};

TEST_F(PinholeMenu, OpensAFailedPortFromItsSlotOverUpnpAndTheInternetGetsIn) {
    EXPECT_EQ(askAfterRun({}, {5060, PortKeptByTheRouter}),
              (QStringList{"The router answered over UPnP IGD: its IPv6 firewall lets pinholes be "
                           "opened.",
                           Offer}));
    // Only the ports that failed over IPv6 are offered.
    EXPECT_EQ(pinholesIn(chooseFromContextMenu(*LogForm->LogMemo)),
              (QStringList{ForwardMenu::pinholeActionText(5060),
                           ForwardMenu::pinholeActionText(PortKeptByTheRouter)}));
    ASSERT_FALSE(lab->arrivesFromTheInternet(5060, std::chrono::milliseconds(300)));
    expectOpened(openFrom(*mainWindow.Label1, 5060), 5060);
    EXPECT_TRUE(lab->arrivesFromTheInternet(5060, std::chrono::seconds(5))) << lab->pinholeRules();
    EXPECT_TRUE(mainWindow.pinholes.leaseEnd(5060).has_value());
    EXPECT_FALSE(mainWindow.pinholes.leaseEnd(PortKeptByTheRouter).has_value());
}

TEST_F(PinholeMenu, TellsTheRoutersRefusalInPlainWordsAndOffersNoMore) {
    askAfterRun({}, {5060, PortKeptByTheRouter});
    EXPECT_EQ(openFrom(*LogForm->LogMemo, PortKeptByTheRouter),
              "The router did not open UDP 1000 over IPv6: it does not let this computer open its "
              "IPv6 firewall.");
    EXPECT_EQ(pinholesIn(chooseFromContextMenu(*LogForm->LogMemo)), QStringList());
    EXPECT_FALSE(lab->arrivesFromTheInternet(PortKeptByTheRouter, std::chrono::milliseconds(300)));
}

TEST_F(PinholeMenu, OpensAFailedPortOverPcpWhereNoIgdAnswers) {
    EXPECT_EQ(askAfterRun({.upnp = false}, {40002}),
              (QStringList{"The router answered over PCP: it can be asked to open its IPv6 "
                           "firewall.",
                           Offer}));
    expectOpened(openFrom(*mainWindow.Label3, 40002), 40002);
    EXPECT_TRUE(lab->arrivesFromTheInternet(40002, std::chrono::seconds(5))) << lab->pinholeRules();
}

} // namespace
