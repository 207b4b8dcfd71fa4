// The desktop tool on pc behind the home router, for each router of the SIP check's table: a run
// of the SIP port shows the verdicts it always showed, the check then runs on its own and tells
// what it found (nothing when it could not run), and the log window's entry runs it again and tells
// what the row must tell.
#include "ContextMenuChoice.h"
#include "SipCheckMenu.h"
#include "SipCheckTold.h"
#include "Unit2.h"

#include <QTest>

namespace {

// The check's paths each wait a few seconds at most for a lost answer; ample for all of them.
constexpr int CheckBoundMs = 60000;

const QString AutoHeadline =
    QStringLiteral("After this run the tool checked whether SIP from port 5060 is rewritten on "
                   "the way to the test server (right-click this log to check again):");
const QString AskedHeadline = QStringLiteral(
    "Checking whether SIP from port 5060 is rewritten on the way to the test server...");

bool chooseInLog(const QString& entry) {
    return chooseFromContextMenu(*LogForm->LogMemo, entry).contains(entry);
}

class SipCheckDesktop : public LabFixture, public testing::WithParamInterface<SipCheckCase> {
protected:
    void SetUp() override {
        LabFixture::SetUp();
        if (IsSkipped())
            return;
        sip = startSipCheckScene(*scene, GetParam());
        seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    }

    void TearDown() override {
        sip.alg.reset();
        LabFixture::TearDown();
    }

    bool waitForCheck() {
        return QTest::qWaitFor([this] { return !mainWindow.sipCheck.running(); }, CheckBoundMs);
    }

    std::string algLog() const { return sip.alg ? sip.alg->log() : std::string(); }

    SipCheckScene sip;
};

} // namespace

TEST_P(SipCheckDesktop, TellsInTheLogWhatTheCheckFound) {
    const SipCheckCase& row = GetParam();
    setPortTexts({"5060", "40001", "40002", "40003"});
    runToTimeout();
    expectSlots({"[PASSED]", "[PASSED]", "[PASSED]", "[PASSED]"});
    const qsizetype runLines = logMessages().size();
    ASSERT_TRUE(waitForCheck());
    const QStringList onItsOwn = logMessages().mid(runLines);
    const SipCheckCase& rightAfter = toldRightAfterTheRun(row);
    if (rightAfter.verdict != SipCheckVerdict::CouldNotRun) {
        ASSERT_FALSE(onItsOwn.isEmpty());
        EXPECT_EQ(onItsOwn[0], AutoHeadline);
        expectTold(onItsOwn.mid(1), rightAfter);
    } else {
        EXPECT_EQ(onItsOwn, QStringList()) << algLog();
    }

    afterTheRun(*scene, row);
    const qsizetype before = logMessages().size();
    ASSERT_TRUE(chooseInLog(SipCheckMenu::actionText(5060)));
    ASSERT_TRUE(waitForCheck());
    const QStringList asked = logMessages().mid(before);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked[0], AskedHeadline);
    expectTold(asked.mid(1), row);
    if (HasFailure())
        ADD_FAILURE() << "the lab's SIP helper:\n"
                      << algLog() << "the server:\n"
                      << scene->servers.front()->log();
}

INSTANTIATE_TEST_SUITE_P(Routers, SipCheckDesktop, testing::ValuesIn(sipCheckCases()), sipCaseName);

// A server on this computer has no router in between: after the run the check does not run on
// its own, and the log offers it (here against a server without the echo).
using SipCheckOnTheServer = LabFixture;

TEST_F(SipCheckOnTheServer, RunsOnlyWhenAskedFor) {
    scene->startServer(HomeNetwork::Server, LabServerPort);
    seatToolOn(HomeNetwork::Server, HomeNetwork::Server.address, LabServerPort);
    // The SIP port in the second slot is still the one checked from.
    setPortTexts({"40001", "5060", "40002", "40003"});
    runToTimeout();
    EXPECT_FALSE(mainWindow.sipCheck.running());
    const qsizetype before = logMessages().size();
    ASSERT_TRUE(chooseInLog(SipCheckMenu::actionText(5060)));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !mainWindow.sipCheck.running(); }, CheckBoundMs));
    const QStringList asked = logMessages().mid(before);
    ASSERT_EQ(asked.size(), 2) << asked.join('\n').toStdString();
    EXPECT_EQ(asked[0], AskedHeadline);
    EXPECT_EQ(asked[1], "SIP check could not run: this server does not offer that check; use a "
                        "newer test server.");
    // A run without the SIP port has it checked from the run's first port, set apart after the
    // log's own entries.
    setPortTexts({"40001", "40002", "", ""});
    runToTimeout();
    EXPECT_FALSE(mainWindow.sipCheck.running());
    const QStringList menu = chooseFromContextMenu(*LogForm->LogMemo);
    const qsizetype entry = menu.indexOf(SipCheckMenu::actionText(40001));
    ASSERT_GE(entry, 2) << menu.join('|').toStdString();
    EXPECT_EQ(menu[entry - 1], QStringLiteral("-")) << menu.join('|').toStdString();
    EXPECT_NE(menu[entry - 2], QStringLiteral("-")) << menu.join('|').toStdString();
}

// A run started while a check goes on stops it: the run's ports are its own again, and nothing
// of the stopped check comes to the new run's log. Behind the ALG that loses large datagrams the
// check waits for the lost answer a while, holding the port under test.
using SipCheckDuringARun = LabFixture;

TEST_F(SipCheckDuringARun, ANewRunStopsTheCheckAndHasItsPorts) {
    const auto& cases = sipCheckCases();
    const auto row = std::find_if(cases.begin(), cases.end(), [](const SipCheckCase& c) {
        return std::string(c.name) == "AlgDroppingMessagesOver1300Bytes";
    });
    ASSERT_NE(row, cases.end());
    SipCheckScene sip = startSipCheckScene(*scene, *row);
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    setPortTexts({"5060", "40001", "40002", "40003"});
    runToTimeout();
    // The check waits for the large request's answer from the port under test, the first it
    // loses; then it holds that port.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sip.alg->log().find("udp out lost, too large") != std::string::npos; },
        CheckBoundMs));
    ASSERT_TRUE(mainWindow.sipCheck.running());
    runToTimeout();
    expectLog({"Connecting to server...", "Connected to Server.",
               "Sent request for PING on port 5060 to server",
               "Sent request for PING on port 40001 to server",
               "Sent request for PING on port 40002 to server",
               "Sent request for PING on port 40003 to server"},
              {"Received a PING message on port 5060 from server.",
               "Received a PING message on port 40001 from server.",
               "Received a PING message on port 40002 from server.",
               "Received a PING message on port 40003 from server."});
    expectSlots({"[PASSED]", "[PASSED]", "[PASSED]", "[PASSED]"});
    const qsizetype runLines = logMessages().size();
    // The second run's own check, after it; the first one's findings never come.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainWindow.sipCheck.running(); }, CheckBoundMs));
    const QStringList after = logMessages().mid(runLines);
    EXPECT_EQ(after.count(AutoHeadline), 1) << after.join('\n').toStdString();

    // A check chosen from the log, stopped by a run that checks nothing of its own, leaves the
    // entry to the user again.
    ASSERT_TRUE(chooseInLog(SipCheckMenu::actionText(5060)));
    ASSERT_TRUE(mainWindow.sipCheck.running());
    setPortTexts({"40001", "40002", "40003", ""});
    runToTimeout();
    expectSlots({"[PASSED]", "[PASSED]", "[PASSED]", ""});
    EXPECT_FALSE(mainWindow.sipCheck.running());
    EXPECT_TRUE(chooseFromContextMenu(*LogForm->LogMemo).contains(SipCheckMenu::actionText(40001)));
    sip.alg.reset();
}

// A run the server refused was not run: no check follows it, and the log offers none.
using SipCheckAfterARefusedRun = LabFixture;

TEST_F(SipCheckAfterARefusedRun, IsNotMade) {
    const auto& cases = sipCheckCases();
    const auto row = std::find_if(cases.begin(), cases.end(), [](const SipCheckCase& c) {
        return c.server == SipServer::Refusing;
    });
    ASSERT_NE(row, cases.end());
    const SipCheckScene sip = startSipCheckScene(*scene, *row);
    seatToolOn(HomeNetwork::Pc, HomeNetwork::Server.address, LabServerPort);
    setPortTexts({"5060", "40001", "40002", "40003"});
    runToTimeout();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainWindow.sipCheck.running(); }, CheckBoundMs));
    runToTimeout();
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_FALSE(mainWindow.sipCheck.running());
    EXPECT_FALSE(chooseFromContextMenu(*LogForm->LogMemo).contains(SipCheckMenu::actionText(5060)));
}
