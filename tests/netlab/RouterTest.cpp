// After a failed run the tool asks the home router why, and on request makes the forward: the
// real miniupnpd on the lab's routers, the real test server on the internet, the tool on `pc`.
#include "LabFixture.h"
#include "RouterDaemons.h"

#include "ForwardMenu.h"
#include "Unit2.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace {

using Host = HomeNetwork::Host;

constexpr std::array<std::uint16_t, 4> SlotPorts{5060, 40001, 40002, 40003};
const char* const P = "[PASSED]";
const char* const F = "[FAILED]";
constexpr const char* HomeLan = "198.51.100.0/24";
constexpr const char* HomeLanBehindCgn = "198.18.0.0/24";

// Discovery waits 2 s for answers, a NAT-PMP question at most 2 s more; a second for the rest.
constexpr int RouterAnswerBoundMs = 5000;

const QString Offer = QStringLiteral(
    "To have the router forward a failed port to this computer, right-click its slot or this log.");
const QString RouterAddress =
    QStringLiteral("The router answered over UPnP IGD: its internet address is 203.0.113.2.");

// Right-clicks `widget` and chooses `entry` from the menu that opens; false when no menu opened
// or it had no such entry.
bool chooseFromContextMenu(QWidget& widget, const QString& entry) {
    bool chosen = false;
    QTimer inMenu;
    inMenu.setSingleShot(true);
    QObject::connect(&inMenu, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == entry) {
                action->trigger();
                chosen = true;
            }
        menu->close();
    });
    inMenu.start(0);
    const QPoint at(2, 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &event);
    return chosen;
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

    void startRun() {
        setPortTexts({QString::number(SlotPorts[0]), QString::number(SlotPorts[1]),
                      QString::number(SlotPorts[2]), QString::number(SlotPorts[3])});
        mainWindow.Go->click();
    }

    // One run to its timeout, the slots it must show; then the lines the tool logged about the
    // router after the run's own.
    QStringList runAndAskRouter(const std::array<const char*, 4>& labels) {
        startRun();
        EXPECT_TRUE(waitForTimeout());
        expectSlots(labels);
        const qsizetype runLines = logMessages().size();
        EXPECT_TRUE(waitForRouter());
        return logMessages().mid(runLines);
    }

    bool waitForRouter() {
        return QTest::qWaitFor([this] { return !mainWindow.router.busy(); }, RouterAnswerBoundMs);
    }

    // Chooses the forward of `port` from a context menu and gives the line it logged.
    QString forwardFrom(QWidget& widget, std::uint16_t port) {
        const qsizetype before = logMessages().size();
        EXPECT_TRUE(chooseFromContextMenu(widget, ForwardMenu::actionText(port)));
        EXPECT_TRUE(waitForRouter());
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

    static void expectMade(const QString& line, std::uint16_t port) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("UDP %1 is now forwarded to this computer "
                                                   "(198.51.100.10) until ")
                                        .arg(port)))
            << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(". Press Go to test it again.")))
            << line.toStdString();
    }

    std::unique_ptr<RouterDaemons> daemons;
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
    expectSlots({P, F, F, F});
    const qsizetype runLines = logMessages().size();
    EXPECT_EQ(runLines, 7);
    ASSERT_TRUE(waitForRouter());
    EXPECT_EQ(logMessages().mid(runLines),
              QStringList{"No router answered UPnP or NAT-PMP (it may be switched off on the "
                          "router)."});
    // Nothing to forward with.
    EXPECT_FALSE(chooseFromContextMenu(*mainWindow.Label2, ForwardMenu::actionText(SlotPorts[1])));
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
    // The router keeps lan2's forward and says why.
    EXPECT_EQ(forwardFrom(*mainWindow.Label1, SlotPorts[0]),
              "The router did not forward UDP 5060: it forwards that port to another computer "
              "(198.51.100.20) already.");
}

TEST_F(RouterAsked, TheForwardOfferedIsMadeAndTheNextRunPasses) {
    startDaemons(HomeNetwork::Router, HomeLan, {});
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    const QStringList lines = runAndAskRouter({F, F, F, F});
    ASSERT_EQ(lines.value(0), RouterAddress) << daemons->log();
    // Nothing is forwarded before the user asks.
    EXPECT_EQ(upnpc(HomeNetwork::Pc, {"-l"}).find("->198.51.100.10"), std::string::npos);
    expectMade(forwardFrom(*mainWindow.Port1, SlotPorts[0]), SlotPorts[0]);
    const std::string listed = upnpc(HomeNetwork::Pc, {"-l"});
    EXPECT_NE(listed.find("UDP  5060->198.51.100.10:5060  'Port Tester' '' 7"), std::string::npos)
        << listed;
    EXPECT_EQ(runAndAskRouter({P, F, F, F}).value(0), RouterAddress);
}

TEST_F(RouterAsked, OverNatPmpWhereNoIgdAnswers) {
    startDaemons(HomeNetwork::Router, HomeLan, {.upnp = false});
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    EXPECT_EQ(runAndAskRouter({F, F, F, F}),
              (QStringList{"The router answered over NAT-PMP: its internet address is 203.0.113.2.",
                           "NAT-PMP does not tell which ports the router forwards.", Offer}))
        << daemons->log();
    expectMade(forwardFrom(*LogForm->LogMemo->viewport(), SlotPorts[2]), SlotPorts[2]);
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
}

} // namespace
