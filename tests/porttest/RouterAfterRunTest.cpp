// When the tool asks the router after a run, on loopback: only after a run in which a port asked
// for got no datagram, and never off this computer when the server is on it.
#include "ServerProcess.h"
#include "SilentServer.h"
#include "TestRunFixture.h"

#include <QTest>

namespace {

// The loopback answer comes without a question on the network: no discovery wait.
constexpr int RouterAnswerBoundMs = 2000;

class RouterAfterRun : public TestRunFixture {
protected:
    RouterAfterRun() { shortenTimeout(); }

    void runPorts(std::uint16_t server) {
        pointAt(server);
        setPortTexts(expandSlots({"{A}", "{B}", "", ""}));
        runToTimeout();
    }
};

TEST_F(RouterAfterRun, ARunInWhichEverySlotPassedAsksNothing) {
    const ServerProcess server;
    runPorts(server.tcpPort());
    expectSlots({"[PASSED]", "[PASSED]", "", ""});
    EXPECT_FALSE(mainWindow.router.busy());
    EXPECT_EQ(logMessages().size(), 6);
}

TEST_F(RouterAfterRun, ARunWhoseRequestsNeverLeftAsksNothing) {
    setPortTexts(expandSlots({"{A}", "", "", ""}));
    pointAt(0);
    runToTimeout();
    expectSlots({"[FAILED]", "", "", ""});
    EXPECT_FALSE(mainWindow.router.busy());
}

TEST_F(RouterAfterRun, AServerOnThisComputerHasNoRouterToAsk) {
    const SilentServer server;
    runPorts(server.port());
    expectSlots({"[FAILED]", "[FAILED]", "", ""});
    // Before the router's answer, the log says which ports failed.
    EXPECT_EQ(logMessages().back(),
              expand("No PING message came from server for UDP {A} and {B}."));
    const qsizetype runLines = logMessages().size();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainWindow.router.busy(); }, RouterAnswerBoundMs));
    EXPECT_EQ(logMessages().mid(runLines),
              QStringList{"The test server is reached without a router in between, so no router "
                          "was asked."});
}

} // namespace
