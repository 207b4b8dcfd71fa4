// After a failed run the tool asks the home router why, and on request makes the forward: the
// real miniupnpd on the lab's routers, the real test server on the internet, the tool on `pc`.
#include "LabFixture.h"
#include "RouterDaemons.h"

#include "ContextMenuChoice.h"
#include "CurrentRegionalSettings.h"
#include "ForwardMenu.h"
#include "LocalClock.h"
#include "Timestamp.h"
#include "Unit2.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>

namespace {

using Host = HomeNetwork::Host;

constexpr std::array<std::uint16_t, 4> SlotPorts{5060, 40001, 40002, 40003};
const char* const P = "[PASSED]";
const char* const F = "[FAILED]";
constexpr const char* HomeLan = "198.51.100.0/24";
constexpr const char* HomeLanBehindCgn = "198.18.0.0/24";

// The lease a forward is asked for.
constexpr int LeaseSeconds = 2 * 60 * 60;
// The lab's routers let the LAN forward the ports from 1024 up only.
constexpr std::uint16_t PortKeptByTheRouter = 1000;

// Discovery waits a second for answers (two while they keep coming), the IGD's own questions take
// milliseconds in the lab, a NAT-PMP question at most a second more; the rest is slack.
constexpr int RouterAnswerBoundMs = 5000;
// Where no router answers at all: discovery's second, and NAT-PMP's port refused at once; the
// documented "about 2 s" is the bound, with half a second for a loaded machine.
constexpr int NoRouterBoundMs = 2500;

const QString Offer = QStringLiteral(
    "To have the router forward a failed port to this computer, right-click its slot or this log.");
const QString RouterAddress =
    QStringLiteral("The router answered over UPnP IGD: its internet address is 203.0.113.2.");

// The forwards among a menu's entries: the menus offer other checks too.
QStringList forwardsIn(const QStringList& entries) {
    return entries.filter(QRegularExpression(QStringLiteral("^Forward UDP ")));
}

// scripts/screenshot sets PT_ROUTER_SCREENSHOT to have the log window, widened for its lines,
// pictured for the README.
void pictureTheLogWindowIfAsked() {
    const char* path = std::getenv("PT_ROUTER_SCREENSHOT");
    if (!path)
        return;
    LogForm->resize(720, 260);
    LogForm->show();
    EXPECT_TRUE(LogForm->grab().save(QString::fromLocal8Bit(path)));
}

class RouterAsked : public LabFixture {
protected:
    void SetUp() override {
        LabFixture::SetUp();
        if (IsSkipped())
            return;
        scene->startServer(HomeNetwork::Server, LabServerPort);
    }

    void TearDown() override {
        daemons.reset();
        LabFixture::TearDown();
    }

    void startDaemons(const Host& router, const char* lan, RouterDaemons::Options options) {
        daemons = std::make_unique<RouterDaemons>(scene->network, router, lan, options);
    }

    static std::array<QString, 4> slotPortTexts() {
        return {QString::number(SlotPorts[0]), QString::number(SlotPorts[1]),
                QString::number(SlotPorts[2]), QString::number(SlotPorts[3])};
    }

    void startRun(const std::array<QString, 4>& texts = slotPortTexts()) {
        setPortTexts(texts);
        mainWindow.Go->click();
    }

    // One run to its timeout, the slots it must show; then the lines the tool logged about the
    // router after the run's own.
    QStringList runAndAskRouter(const std::array<const char*, 4>& labels,
                                const std::array<QString, 4>& texts = slotPortTexts()) {
        startRun(texts);
        EXPECT_TRUE(waitForTimeout());
        expectSlots(labels);
        const qsizetype runLines = logMessages().size();
        EXPECT_TRUE(waitForRouter());
        return logMessages().mid(runLines);
    }

    bool waitForRouter() {
        return QTest::qWaitFor([this] { return !mainWindow.router.busy(); }, RouterAnswerBoundMs);
    }

    // Chooses the forward of `port` from a context menu and gives the line it logged; the menu's
    // entries in `menu`.
    QString forwardFrom(QWidget& widget, std::uint16_t port) {
        const qsizetype before = logMessages().size();
        forwardAsked = CurrentLocalTime();
        menu = chooseFromContextMenu(widget, ForwardMenu::actionText(port));
        EXPECT_TRUE(menu.contains(ForwardMenu::actionText(port))) << menu.join('|').toStdString();
        EXPECT_TRUE(waitForRouter());
        forwardAnswered = CurrentLocalTime();
        const QStringList after = logMessages().mid(before);
        EXPECT_EQ(after.size(), 1) << after.join('\n').toStdString();
        return after.value(0);
    }

    std::string upnpc(const Host& host, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"upnpc", "-i", "-m", "eth0"});
        return scene->network.host(host).exec(arguments);
    }

    void forwardWithUpnpc(const Host& to, std::uint16_t port) {
        upnpc(to, {"-e", "lab", "-a", to.address, std::to_string(port), std::to_string(port), "UDP",
                   "0"});
    }

    // The line of a forward made, its lease ending two hours after a moment while it was made.
    void expectMade(const QString& line, std::uint16_t port) const {
        const auto made = [port](const QDateTime& at) {
            return QStringLiteral("UDP %1 is now forwarded to this computer (198.51.100.10) until "
                                  "%2. Press Go to test it again.")
                .arg(port)
                .arg(FormatTimestamp(at.addSecs(LeaseSeconds), CurrentRegionalSettings()));
        };
        QStringList lines{made(forwardAnswered)};
        for (QDateTime at = forwardAsked; at < forwardAnswered; at = at.addSecs(1))
            lines << made(at);
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    }

    std::unique_ptr<RouterDaemons> daemons;
    QDateTime forwardAsked;
    QDateTime forwardAnswered;
    QStringList menu;
};

TEST_F(RouterAsked, NoRouterAnswersWhileTheWindowGoesOn) {
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    startRun();
    ASSERT_TRUE(waitForTimeout());
    ASSERT_TRUE(mainWindow.router.busy());
    // A new Go while the router is asked: the run goes on, its datagram is handled, View Log
    // works, and the answer for the run before is not logged into this one.
    scene->keep(scene->network.router.forward(SlotPorts[0], HomeNetwork::Pc.address));
    startRun();
    ASSERT_TRUE(waitForLogLines(7));
    EXPECT_TRUE(mainWindow.router.anyQuestionOpen());
    EXPECT_FALSE(mainWindow.router.busy());
    mainWindow.ViewLog->click();
    EXPECT_TRUE(LogForm->isVisible());
    ASSERT_TRUE(waitForTimeout());
    QElapsedTimer asked;
    asked.start();
    expectSlots({P, F, F, F});
    const qsizetype runLines = logMessages().size();
    EXPECT_EQ(runLines, 8);
    // Before the router's answer, which ports failed.
    EXPECT_EQ(logMessages().back(),
              "No PING message came from server for UDP 40001, 40002 and 40003.");
    ASSERT_TRUE(waitForRouter());
    EXPECT_LE(asked.elapsed(), NoRouterBoundMs);
    EXPECT_EQ(logMessages().mid(runLines),
              QStringList{"No router answered UPnP or NAT-PMP (it may be switched off on the "
                          "router)."});
    // Nothing to forward with: no forward offered.
    EXPECT_EQ(forwardsIn(
                  chooseFromContextMenu(*mainWindow.Label2, ForwardMenu::actionText(SlotPorts[1]))),
              QStringList());
}

TEST_F(RouterAsked, TellsWhereEachFailedPortIsForwarded) {
    startDaemons(HomeNetwork::Router, HomeLan, {});
    forwardWithUpnpc(HomeNetwork::Lan2, SlotPorts[0]);
    forwardWithUpnpc(HomeNetwork::Pc, SlotPorts[1]);
    scene->pcBlock.emplace(scene->pcFirewall.dropIncomingUdp(SlotPorts[1]));
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    EXPECT_EQ(runAndAskRouter({F, F, F, F}),
              (QStringList{RouterAddress,
                           "UDP 5060 is forwarded to another computer (198.51.100.20), not to this "
                           "one (198.51.100.10).",
                           "UDP 40001 is forwarded here, so something between the router and "
                           "this program drops it (this computer's firewall, or the router's own "
                           "filter).",
                           "No forward for UDP 40002.", "No forward for UDP 40003.", Offer}))
        << daemons->log();
    pictureTheLogWindowIfAsked();
    // A forward cannot mend a port forwarded elsewhere or here already: not offered.
    EXPECT_EQ(forwardsIn(
                  chooseFromContextMenu(*mainWindow.Label1, ForwardMenu::actionText(SlotPorts[0]))),
              QStringList());
    EXPECT_EQ(forwardsIn(
                  chooseFromContextMenu(*mainWindow.Label2, ForwardMenu::actionText(SlotPorts[1]))),
              QStringList());
    expectMade(forwardFrom(*mainWindow.Label3, SlotPorts[2]), SlotPorts[2]);
    EXPECT_EQ(forwardsIn(menu), QStringList{ForwardMenu::actionText(SlotPorts[2])});
}

TEST_F(RouterAsked, TheForwardOfferedIsMadeAndTheNextRunPasses) {
    startDaemons(HomeNetwork::Router, HomeLan, {});
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    const QStringList lines = runAndAskRouter({F, F, F, F});
    ASSERT_EQ(lines.value(0), RouterAddress) << daemons->log();
    // Nothing is forwarded before the user asks.
    EXPECT_EQ(upnpc(HomeNetwork::Pc, {"-l"}).find("->198.51.100.10"), std::string::npos);
    expectMade(forwardFrom(*mainWindow.Port1, SlotPorts[0]), SlotPorts[0]);
    // The port box keeps its own entries, the forward set apart after them.
    EXPECT_TRUE(menu.filter(QStringLiteral("&Copy")).size() == 1 &&
                menu.endsWith(ForwardMenu::actionText(SlotPorts[0])) &&
                menu.value(menu.size() - 2) == QStringLiteral("-"))
        << menu.join('|').toStdString();
    const std::string listed = upnpc(HomeNetwork::Pc, {"-l"});
    EXPECT_NE(listed.find("UDP  5060->198.51.100.10:5060  'Port Tester' '' 7"), std::string::npos)
        << listed;
    // A slot whose text is no port is not asked about, though its port was in the run before.
    std::array<QString, 4> texts = slotPortTexts();
    texts[3] = QStringLiteral("none");
    EXPECT_EQ(runAndAskRouter({P, F, F, F}, texts),
              (QStringList{RouterAddress, "No forward for UDP 40001.", "No forward for UDP 40002.",
                           Offer}));
}

TEST_F(RouterAsked, OverNatPmpWhereNoIgdAnswers) {
    startDaemons(HomeNetwork::Router, HomeLan, {.upnp = false});
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    EXPECT_EQ(runAndAskRouter({F, F, F, F}),
              (QStringList{"The router answered over NAT-PMP: its internet address is 203.0.113.2.",
                           "NAT-PMP does not tell which ports the router forwards.", Offer}))
        << daemons->log();
    expectMade(forwardFrom(*LogForm->LogMemo->viewport(), SlotPorts[2]), SlotPorts[2]);
    // Each failed port, set apart once after the log's own entries.
    QStringList forwards{QStringLiteral("-")};
    for (const std::uint16_t port : SlotPorts)
        forwards << ForwardMenu::actionText(port);
    EXPECT_TRUE(menu.size() > forwards.size() &&
                menu.mid(menu.size() - forwards.size()) == forwards)
        << menu.join('|').toStdString();
    EXPECT_EQ(runAndAskRouter({F, F, P, F}).size(), 3);
}

TEST_F(RouterAsked, BehindTheCarriersNatNoForwardCanHelp) {
    startDaemons(HomeNetwork::CgnRouter, HomeLanBehindCgn, {.stun = false});
    seatToolOn(HomeNetwork::PcBehindCgn, HomeNetwork::Server.address, LabServerPort);
    EXPECT_EQ(runAndAskRouter({F, F, F, F}),
              QStringList{"The router answered over UPnP IGD and says it has no internet address "
                          "of its own: your provider's own NAT (or a second router) stands "
                          "between this router and the internet; a forward on this router cannot "
                          "make the port reachable."})
        << daemons->log();
    // So no forward is offered either.
    EXPECT_EQ(forwardsIn(
                  chooseFromContextMenu(*mainWindow.Label1, ForwardMenu::actionText(SlotPorts[0]))),
              QStringList());
}

// miniupnpd's own sample configuration suggests STUN behind another NAT: it then gives the
// carrier's public address, which is also the one the test server sees, and refuses forwards.
TEST_F(RouterAsked, BehindTheCarriersNatARouterThatLearntItsAddressByStunRefusesForwards) {
    startDaemons(HomeNetwork::CgnRouter, HomeLanBehindCgn, {});
    ASSERT_NE(daemons->log().find("Port forwarding is now disabled"), std::string::npos)
        << daemons->log();
    seatToolOn(HomeNetwork::PcBehindCgn, HomeNetwork::Server.address, LabServerPort);
    const QStringList lines = runAndAskRouter({F, F, F, F});
    ASSERT_EQ(lines.value(0),
              "The router answered over UPnP IGD: its internet address is 203.0.113.3.")
        << daemons->log();
    const qsizetype before = logMessages().size();
    chooseFromContextMenu(*mainWindow.Label1, ForwardMenu::actionText(SlotPorts[0]));
    ASSERT_TRUE(waitForRouter());
    EXPECT_EQ(logMessages().mid(before),
              QStringList{"The router did not forward UDP 5060: it refused (error 501: Action "
                          "Failed). It gave 203.0.113.3 as its internet address, yet refuses the "
                          "forward: a second NAT (your provider's, or another router) may stand "
                          "in front of this router, and then a forward on this router cannot make "
                          "the port reachable."});
    // Asking again in this run cannot help; the next run asks afresh and offers it again.
    EXPECT_EQ(forwardsIn(
                  chooseFromContextMenu(*mainWindow.Label2, ForwardMenu::actionText(SlotPorts[1]))),
              QStringList());
    runAndAskRouter({F, F, F, F});
    EXPECT_EQ(forwardsIn(chooseFromContextMenu(*mainWindow.Label2, QString())),
              QStringList{ForwardMenu::actionText(SlotPorts[1])});
}

// A refused run is told as not run: the router is not asked about its ports and no forward is
// offered for them, though the run before asked and offered.
TEST_F(RouterAsked, ARefusedRunAsksTheRouterNothing) {
    startDaemons(HomeNetwork::Router, HomeLan, {});
    constexpr std::uint16_t RateLimitedPort = LabServerPort + 1;
    scene->startServer(HomeNetwork::Server, RateLimitedPort,
                       {"--burst", "1", "--runs-per-minute", "1"});
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, RateLimitedPort);
    ASSERT_EQ(runAndAskRouter({F, F, F, F}).value(0), RouterAddress) << daemons->log();

    startRun();
    ASSERT_TRUE(waitForTimeout());
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings().front().startsWith("The test server did not run the test"));
    ASSERT_TRUE(waitForRouter());
    EXPECT_EQ(logMessages().back(), warnings().front());
    EXPECT_EQ(forwardsIn(
                  chooseFromContextMenu(*mainWindow.Label1, ForwardMenu::actionText(SlotPorts[0]))),
              QStringList());
}

// A port the router keeps from this computer: its refusal told in plain words. (miniupnpd answers
// the same over NAT-PMP only after it has tried every other external port, minutes later.)
TEST_F(RouterAsked, ARefusedForwardIsToldInPlainWords) {
    startDaemons(HomeNetwork::Router, HomeLan, {});
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    setPortTexts({QString::number(PortKeptByTheRouter), "", "", ""});
    mainWindow.Go->click();
    ASSERT_TRUE(waitForTimeout());
    expectSlots({F, "", "", ""});
    ASSERT_TRUE(waitForRouter());
    EXPECT_EQ(forwardFrom(*mainWindow.Label1, PortKeptByTheRouter),
              "The router did not forward UDP 1000: it does not let this computer make forwards.")
        << daemons->log();
}

} // namespace
