// Test runs against servers that do not behave: silent ones, ones that ping the wrong port, a host
// that cannot be resolved; and a handler that fails at the end of a run.
#include "MisdirectingServer.h"
#include "ServerProcess.h"
#include "SilentServer.h"
#include "TcpConnectionsHeld.h"
#include "TestRunFixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <stdexcept>
#include <utility>

namespace {

const char* const Connecting = "Connecting to server...";
const char* const Connected = "Connected to Server.";
const char* const Passed = "[PASSED]";
const char* const Failed = "[FAILED]";
// Writing requests takes microseconds on loopback; a handler that waits on its peer takes longer.
constexpr qint64 GoClickLimitMs = 2000;

class HostileServers : public TestRunFixture {
protected:
    HostileServers() { shortenTimeout(); }
};

// The tool keeps the connection after its half-close, for a refusal notice that might come, but
// only until the run ends.
TEST_F(HostileServers, ASilentServerThatNeverReadsDoesNotHoldUpTheRun) {
    SilentServer silent;
    pointAt(silent.port());
    setPortTexts({expand("{A}"), expand("{B}"), expand("{C}"), expand("{D}")});
    QElapsedTimer clock;
    clock.start();
    mainWindow.GoClick();
    EXPECT_LT(clock.elapsed(), GoClickLimitMs);
    EXPECT_EQ(tcpConnectionsHeldTo(silent.port()), 1) << "the run let its connection go early";
    ASSERT_TRUE(waitForTimeout());
    EXPECT_EQ(tcpConnectionsHeldTo(silent.port()), 0) << "the run's connection outlived it";

    EXPECT_EQ(silent.acceptedConnections(), 1);
    EXPECT_TRUE(warnings().isEmpty());
    expectOutcome({Connecting, Connected, "Sent request for PING on port {A} to server",
                   "Sent request for PING on port {B} to server",
                   "Sent request for PING on port {C} to server",
                   "Sent request for PING on port {D} to server"},
                  {}, {Failed, Failed, Failed, Failed},
                  {"No PING message came from server for UDP {A}, {B}, {C} and {D}."});
}

TEST_F(HostileServers, APingToAnotherPortPassesOnlyTheSlotWhosePortItReaches) {
    // Slot 1's ping goes to slot 2's port, slot 2's to a port nobody listens on.
    const std::uint16_t a = freePorts[0], b = freePorts[1], nowhere = freePorts[2];
    MisdirectingServer misdirecting([=](std::int32_t port) { return port == a ? b : nowhere; });
    pointAt(misdirecting.port());
    setPortTexts({expand("{A}"), expand("{B}"), "", ""});

    runToTimeout();

    EXPECT_TRUE(warnings().isEmpty());
    expectOutcome({Connecting, Connected, "Sent request for PING on port {A} to server",
                   "Sent request for PING on port {B} to server"},
                  {"Received a PING message on port {B} from server."}, {Failed, Passed, "", ""},
                  {"No PING message came from server for UDP {A}."});
}

TEST_F(HostileServers, AnUnresolvableHostGivesTheConnectionWarningAndTheRunStillEnds) {
    // A label longer than 63 characters cannot be put in a DNS query, so the lookup fails on this
    // machine without sending anything.
    mainWindow.TCP.setHost(QString(64, u'a') + QStringLiteral(".invalid"));
    setPortTexts({expand("{A}"), "", "", ""});

    runToTimeout();

    EXPECT_EQ(warnings(), QStringList{"Failed to connect to TCP server at Olvarix"});
    expectOutcome({Connecting}, {}, {Failed, "", "", ""});
}

TEST_F(HostileServers, AnExceptionFromAHandlerShowsTheErrorBoxAndTheProgramGoesOn) {
    ServerProcess server;
    pointAt(server.tcpPort());
    setPortTexts({expand("{A}"), "", "", ""});
    // A second handler of the test timeout that fails once the form's own has ended the run.
    bool failed = false;
    QObject::connect(mainWindow.TCPTimeout, &QTimer::timeout, &mainWindow, [&failed] {
        if (!std::exchange(failed, true))
            throw std::runtime_error("handler failed");
    });

    runToTimeout();
    ASSERT_TRUE(catcher->waitForBoxes(1));
    EXPECT_EQ(catcher->boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(catcher->boxes()[0].text, QStringLiteral("handler failed."));
    expectSlots({Passed, "", "", ""});

    // The program goes on: the next run works as any other.
    runToTimeout();
    EXPECT_EQ(catcher->boxes().size(), 1u);
    expectOutcome({Connecting, Connected, "Sent request for PING on port {A} to server"},
                  {"Received a PING message on port {A} from server."}, {Passed, "", "", ""});
}

} // namespace
