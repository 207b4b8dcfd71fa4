// The desktop tool's NAT check in the lab, started from a slot's menu as a user does, against
// the test server's own STUN service: what it logs behind the home router alone, and behind the
// carrier's NAT as well, where a run has first learnt the router's own address; and a run made
// while the check searches the lifetime tests the port as ever.
#include "ContextMenuChoice.h"
#include "LabFixture.h"
#include "NatCases.h"
#include "NatCheckMenu.h"
#include "NatServices.h"
#include "RouterDaemons.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>

namespace {

using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Mapping, then filtering with its tests that wait for answers that do not come, then
// hairpinning: about ten answer timeouts, with room for a loaded machine.
constexpr int CheckBoundMs = 40000;

class NatCheckTool : public LabFixture {
protected:
    void SetUp() override {
        LabFixture::SetUp();
        if (IsSkipped())
            return;
        NatServices::startOwn(*scene);
        // The lifetime search has rows of its own; here the other checks, at the user's pace.
        mainWindow.natCheckDefaults.lifetime = false;
    }

    // Chooses the check of a slot's port from its menu and gives what it logged, without the
    // timestamps.
    std::vector<std::string> checkFrom(TLabel& slotLabel, std::uint16_t port) {
        const qsizetype before = logMessages().size();
        chooseFromContextMenu(slotLabel, NatCheckMenu::actionText(port));
        EXPECT_NE(mainWindow.natCheck.running(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([this] { return mainWindow.natCheck.running() == nullptr; },
                                    CheckBoundMs));
        std::vector<std::string> lines;
        for (const QString& line : logMessages().mid(before))
            lines.push_back(line.toStdString());
        return lines;
    }
};

} // namespace

// The port of the slot it was chosen from is the one measured.
TEST_F(NatCheckTool, BehindTheHomeRouterTellsItsMappingAndFiltering) {
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    mainWindow.Port2->setText(QStringLiteral("40001"));
    const std::vector<std::string> lines = checkFrom(*mainWindow.Label2, 40001);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "NAT check of UDP 40001:");
    EXPECT_THAT(lines, IsSupersetOf({"The STUN service saw UDP port 40001 of this computer as "
                                     "203.0.113.2 port 40001.",
                                     "Port 40001 keeps its number outside.",
                                     "Mapping: endpoint-independent.",
                                     "Filtering: address-and-port-dependent."}));
    EXPECT_THAT(lines, Not(Contains(SecondNatLine)));
}

TEST_F(NatCheckTool, BehindTheCarriersNatTellsTheWholePathAndTheSecondNat) {
    const RouterDaemons daemons(scene->network, HomeNetwork::CgnRouter, "198.18.0.0/24",
                                {.upnp = true, .stun = false});
    seatToolOn(HomeNetwork::PcBehindCgn, HomeNetwork::Server.address, LabServerPort);
    mainWindow.GoClick();
    ASSERT_TRUE(waitForTimeout());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainWindow.router.busy(); }, CheckBoundMs));
    // miniupnpd hides an address it takes for a private one: it says it has none.
    ASSERT_EQ(mainWindow.router.routerAddress(), "0.0.0.0")
        << logMessages().join('\n').toStdString() << daemons.log();
    const std::vector<std::string> lines = checkFrom(*mainWindow.Label1, 5060);
    EXPECT_THAT(lines, IsSupersetOf(std::vector<std::string>{
                           "The STUN service saw UDP port 5060 of this computer as "
                           "203.0.113.3 port 5060.",
                           SecondNatLine, "Mapping: endpoint-independent.",
                           "Filtering: address-and-port-dependent."}));
}

// The lifetime search takes minutes on fresh ports of its own: the port under test is free for a
// run meanwhile, and the run's verdict is the one it always was.
TEST_F(NatCheckTool, ARunDuringTheLifetimeSearchTestsItsPortAsEver) {
    scene->keep(scene->network.router.forward(5060, HomeNetwork::Pc.address));
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    mainWindow.natCheckDefaults.lifetime = true;
    chooseFromContextMenu(*mainWindow.Label1, NatCheckMenu::actionText(5060));
    const QPointer<NatCheckDialog> check = mainWindow.natCheck.running();
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return check->activity->text() == "measuring how long idle mappings live"; },
        CheckBoundMs))
        << check->activity->text().toStdString();
    runToTimeout();
    EXPECT_EQ(labelTexts()[0], "[PASSED]") << logMessages().join('\n').toStdString();
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
    check->cancelButton->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return check.isNull(); }, CheckBoundMs));
}
