// Whole test runs against the real port-test-server: Go, warnings, requests, ping datagrams, log
// lines and the state after the test timeout.
#include "HandOverSeams.h"
#include "LoopbackPorts.h"
#include "PingBytes.h"
#include "ScriptedPeer.h"
#include "ServerProcess.h"
#include "TestRunFixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Differs from 0, which means that the tool connected but sent no ping request.
constexpr int NotContacted = -1;
constexpr int ServerLogWaitMs = 5000;
// The interval the window's timer must have when no test shortens it; TestRunFixture by itself
// leaves it alone.
constexpr int StoredTimeoutMs = 3000;

const char* const Connecting = "Connecting to server...";
const char* const Connected = "Connected to Server.";
const char* const Passed = "[PASSED]";
const char* const Failed = "[FAILED]";

// The log keeps what the bind warning told, once Go's other lines are in.
constexpr const char* HeldByAnotherProgram =
    "UDP {H} was not tested: another program on this computer (a softphone, perhaps) holds the "
    "port. Close it and press Go again.";

// One row of the parameter table. The texts are patterns, not finished strings, because the table
// is built before any fixture has drawn its ports; the test body expands them. serverReachable
// comes last with a default, so only rows for a refused connection spell it out.
struct RunCase {
    const char* name;
    std::array<const char*, 4> portTexts;
    std::vector<const char*> warnings;   // in the order shown
    int requests;                        // ping requests the server read, or NotContacted
    std::vector<const char*> runLog;     // Go's own lines, in order
    std::vector<const char*> receptions; // the lines of received datagrams, in any order
    std::array<const char*, 4> labels;   // after the timeout; "[PASSED]" slots must be lime
    bool serverReachable = true;
};

// GoogleTest finds this overload through the argument's namespace and shows the row's name in
// failure messages.
void PrintTo(const RunCase& run, std::ostream* out) {
    *out << run.name;
}

// Blocks until the monotonic clock next shows `phase` past a whole second.
void waitForClockPhase(std::chrono::milliseconds phase) {
    using std::chrono::steady_clock;
    const auto now = steady_clock::now().time_since_epoch();
    const auto second = std::chrono::duration_cast<std::chrono::seconds>(now);
    auto target = second + phase;
    // A phase already past moves to the next second: at 12.340 s a phase of 100 ms gives 13.100 s,
    // while 500 ms gives 12.500 s. The phase has to lie between 0 and 999 ms for this single step
    // to be enough.
    if (target <= now)
        target += std::chrono::seconds(1);
    std::this_thread::sleep_until(steady_clock::time_point(target));
}

// Adds a server process and the short timeout to the fixture. GoogleTest builds a new fixture for
// each test, so the server log a test reads starts with its own process.
class RunFixture : public TestRunFixture {
protected:
    RunFixture() { shortenTimeout(); }

    // The server's line about the connection of the run, once it has logged one.
    std::optional<std::string> connectionLine() const {
        std::optional<std::string> found;
        // Nothing found in time shows as an empty result.
        [[maybe_unused]] const bool logged = QTest::qWaitFor(
            [&] {
                // The log is read afresh at each poll, as the server may write its line only after
                // the run has ended. The line beginning with "stopped:" is left out, since it does
                // not describe a connection. Of several matches the last one wins.
                std::istringstream lines(server.log());
                for (std::string line; std::getline(lines, line);) {
                    if (line.find(" requests=") != std::string::npos &&
                        !line.starts_with("stopped:"))
                        found = line;
                }
                return found.has_value();
            },
            ServerLogWaitMs);
        return found;
    }

    ServerProcess server;
};

class TestRun : public RunFixture, public testing::WithParamInterface<RunCase> {};

} // namespace

TEST_P(TestRun, EndsAtTheTimeoutWithTheExpectedWarningsRequestsLogAndSlots) {
    const RunCase& run = GetParam();
    // Has to come before setPortTexts(), which overwrites the stored text.
    EXPECT_EQ(mainWindow.Port1->text(), QStringLiteral("5060")) << "the stored default port";
    const ClosedTcpPort refusing;
    // An unreachable server is played by a port of this machine on which nobody listens, so the
    // connection is refused.
    pointAt(run.serverReachable ? server.tcpPort() : refusing.port());
    setPortTexts(expandSlots(run.portTexts));

    runToTimeout();

    EXPECT_EQ(warnings(), expandAll(run.warnings));
    expectOutcome(run.runLog, run.receptions, run.labels);
    if (run.requests == NotContacted) {
        // A count of requests anywhere in the log would show a connection, so its absence is the
        // proof here. An empty result from connectionLine() would cost the full wait of 5 seconds
        // in each such row.
        EXPECT_EQ(server.log().find(" requests="), std::string::npos) << server.log();
    } else {
        // Each request must have produced exactly one datagram, so one number fills both places.
        // For 3 requests the text is "requests=3 invalid=0 datagrams=3 send-errors=0
        // dropped-bytes=0 closed: end of stream". The blank after the number keeps 1 from matching
        // 10.
        const std::string expected = "requests=" + std::to_string(run.requests) +
                                     " invalid=0 datagrams=" + std::to_string(run.requests) +
                                     " send-errors=0 dropped-bytes=0 closed: end of stream";
        const std::optional<std::string> line = connectionLine();
        ASSERT_TRUE(line.has_value()) << server.log();
        EXPECT_NE(line->find(expected), std::string::npos) << *line;
    }
}

// The rows fix some behaviour that is easy to break. "0" in slot 1 contacts nobody, yet "0" in
// slot 2 or "00" in slot 1 makes the tool connect without requests; none of the three warns.
// Warnings about invalid texts of all slots come before bind warnings, and the connection warning
// comes last. The log line about another program appears for {H}, but not for -5, 70000 or a port
// entered twice. Reception lines quote the typed text, request lines the number. GoogleTest needs
// each row name to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    PortTexts, TestRun,
    testing::Values(
        RunCase{"OneFreePortInsteadOfTheDefault",
                {"{A}", "", "", ""},
                {},
                1,
                {Connecting, Connected, "Sent request for PING on port {A} to server"},
                {"Received a PING message on port {A} from server."},
                {Passed, "", "", ""}},
        RunCase{"ThreePorts",
                {"{A}", "{B}", "{C}", ""},
                {},
                3,
                {Connecting, Connected, "Sent request for PING on port {A} to server",
                 "Sent request for PING on port {B} to server",
                 "Sent request for PING on port {C} to server"},
                {"Received a PING message on port {A} from server.",
                 "Received a PING message on port {B} from server.",
                 "Received a PING message on port {C} from server."},
                {Passed, Passed, Passed, ""}},
        // Slot 4 too: each slot's datagrams reach its own handler.
        RunCase{"FourPorts",
                {"{A}", "{B}", "{C}", "{D}"},
                {},
                4,
                {Connecting, Connected, "Sent request for PING on port {A} to server",
                 "Sent request for PING on port {B} to server",
                 "Sent request for PING on port {C} to server",
                 "Sent request for PING on port {D} to server"},
                {"Received a PING message on port {A} from server.",
                 "Received a PING message on port {B} from server.",
                 "Received a PING message on port {C} from server.",
                 "Received a PING message on port {D} from server."},
                {Passed, Passed, Passed, Passed}},
        RunCase{"AllEmpty", {"", "", "", ""}, {}, NotContacted, {}, {}, {"", "", "", ""}},
        RunCase{"SlotOneZeroIsSkipped",
                {"0", "", "", ""},
                {},
                NotContacted,
                {},
                {},
                {Failed, "", "", ""}},
        RunCase{"SlotTwoZeroContactsTheServerWithoutRequests",
                {"", "0", "", ""},
                {},
                0,
                {Connecting, Connected},
                {},
                {"", Failed, "", ""}},
        RunCase{"SlotOneDoubleZeroIsConvertedToZero",
                {"00", "", "", ""},
                {},
                0,
                {Connecting, Connected},
                {},
                {Failed, "", "", ""}},
        RunCase{"LettersAndABlankAreNoPorts",
                {"{A}", "", "abc", " "},
                {"abc is not a valid port", "  is not a valid port"},
                1,
                {Connecting, Connected, "Sent request for PING on port {A} to server"},
                {"Received a PING message on port {A} from server."},
                {Passed, "", Failed, Failed}},
        RunCase{"OnlyLettersContactNobody",
                {"abc", "", "", ""},
                {"abc is not a valid port"},
                NotContacted,
                {},
                {},
                {Failed, "", "", ""}},
        RunCase{"NegativePortFailsToBind",
                {"-5", "{A}", "", ""},
                {"Failed to bind port -5. Another application probably has control."},
                1,
                {Connecting, Connected, "Sent request for PING on port {A} to server"},
                {"Received a PING message on port {A} from server."},
                {Failed, Passed, "", ""}},
        RunCase{"SamePortTwiceBindsOnce",
                {"{A}", "{A}", "", ""},
                {"Failed to bind port {A}. Another application probably has control."},
                1,
                {Connecting, Connected, "Sent request for PING on port {A} to server"},
                {"Received a PING message on port {A} from server."},
                {Passed, Failed, "", ""}},
        RunCase{"HexadecimalPortLogsItsNumberAndItsText",
                {"{A:hex}", "", "", ""},
                {},
                1,
                {Connecting, Connected, "Sent request for PING on port {A} to server"},
                {"Received a PING message on port {A:hex} from server."},
                {Passed, "", "", ""}},
        RunCase{"LeadingBlanksConvertTrailingBlanksDoNot",
                {" {A}", "{B} ", "", ""},
                {"{B}  is not a valid port"},
                1,
                {Connecting, Connected, "Sent request for PING on port {A} to server"},
                {"Received a PING message on port  {A} from server."},
                {Passed, Failed, "", ""}},
        RunCase{"PortHeldByAnotherSocket",
                {"{H}", "", "", ""},
                {"Failed to bind port {H}. Another application probably has control."},
                0,
                {Connecting, Connected, HeldByAnotherProgram},
                {},
                {Failed, "", "", ""}},
        // Slot 1's own port bound before is no reason to keep quiet about slot 2's.
        RunCase{"PortHeldAfterABoundSlot",
                {"{A}", "{H}", "", ""},
                {"Failed to bind port {H}. Another application probably has control."},
                1,
                {Connecting, Connected, "Sent request for PING on port {A} to server",
                 HeldByAnotherProgram},
                {"Received a PING message on port {A} from server."},
                {Passed, Failed, "", ""}},
        RunCase{"PortAboveTheRangeIsRefusedAtBinding",
                {"70000", "{A}", "", ""},
                {"Failed to bind port 70000. Another application probably has control."},
                1,
                {Connecting, Connected, "Sent request for PING on port {A} to server"},
                {"Received a PING message on port {A} from server."},
                {Failed, Passed, "", ""}},
        RunCase{"ServerUnreachable",
                {"{A}", "", "", ""},
                {"Failed to connect to TCP server at Olvarix"},
                NotContacted,
                {Connecting},
                {},
                {Failed, "", "", ""},
                false},
        RunCase{"WarningsComeInTheirOrder",
                {"abc", "{H}", "1a2", "{A}"},
                {"abc is not a valid port", "1a2 is not a valid port",
                 "Failed to bind port {H}. Another application probably has control.",
                 "Failed to connect to TCP server at Olvarix"},
                NotContacted,
                {Connecting, HeldByAnotherProgram},
                {},
                {Failed, Failed, Failed, Failed},
                false}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// The refused connection opens a box from inside GoClick(), after port A has been bound. The
// answer callback runs while that box is open, sends the ping and closes the box only when the
// wait is over, so the ping has to be handled by the box's own event loop.
TEST_F(RunFixture, PingDuringAWarningBoxIsHandledWhileTheBoxIsOpen) {
    const ClosedTcpPort refusing;
    pointAt(refusing.port());
    setPortTexts({expand("{A}"), "", "", ""});
    bool passedWhileOpen = false;
    answerBoxesWith([&](QMessageBox& box) {
        SendDatagram(freePorts[0], PingDatagram);
        // The visibility is checked after the wait: it shows that the box was still open when the
        // indicator had turned lime.
        passedWhileOpen = QTest::qWaitFor([&] { return mainWindow.Shape1->Brush() == clLime; }) &&
                          box.isVisible();
        ModalBoxCatcher::pressOk(box);
    });

    mainWindow.GoClick();
    EXPECT_TRUE(passedWhileOpen);
    // No event loop runs between the return of GoClick() and this line, so the colour cannot come
    // from later processing.
    EXPECT_EQ(mainWindow.Shape1->Brush(), clLime) << "handled before Go's handler returned";
    ASSERT_TRUE(waitForTimeout());

    EXPECT_EQ(warnings(),
              QStringList{QStringLiteral("Failed to connect to TCP server at Olvarix")});
    // The reception line stands among the ordered lines here, since it must follow "Connecting to
    // server..." directly, and the list of unordered receptions is empty.
    expectOutcome({Connecting, "Received a PING message on port {A} from server."}, {},
                  {Passed, "", "", ""});
}

// The program that held the port is gone by the next run: that run tells nothing about it.
TEST_F(RunFixture, AHeldPortIsToldOnlyInTheRunThatFoundItHeld) {
    pointAt(server.tcpPort());
    setPortTexts({expand("{H}"), "", "", ""});
    runToTimeout();
    EXPECT_TRUE(logMessages().contains(expand(HeldByAnotherProgram)));

    setPortTexts({expand("{A}"), "", "", ""});
    runToTimeout();
    // The comparison covers the whole log from its first line, so it also demands that the second
    // Go begins with an empty log. A leftover line from the first run, or a repeated line about
    // the held port, would fail it.
    expectOutcome({Connecting, Connected, "Sent request for PING on port {A} to server"},
                  {"Received a PING message on port {A} from server."}, {Passed, "", "", ""});
}

TEST_F(RunFixture, GoAfterTheTimeoutBindsTheSamePortsAgainAndLateDatagramsChangeNothing) {
    const ClosedTcpPort refusing;
    pointAt(refusing.port());
    setPortTexts({expand("{A}"), expand("{B}"), "", ""});
    runToTimeout();
    const QStringList firstRunLog = logMessages();

    SendDatagram(freePorts[0], PingDatagram);
    // Keeps the event loop running for a while, so that a reception wrongly accepted after the
    // timeout would have time to reach the log or an indicator.
    QTest::qWait(300);
    EXPECT_EQ(logMessages(), firstRunLog);
    expectOutcome({Connecting}, {}, {Failed, Failed, "", ""});

    pointAt(server.tcpPort());
    runToTimeout();

    // The catcher stays the same for both runs and adds up their boxes. The one entry belongs to
    // the refused connection of the first run; a port still bound from then would add a bind
    // warning.
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("Failed to connect to TCP server at Olvarix")})
        << "the second run must bind both ports without a warning";
    expectOutcome({Connecting, Connected, "Sent request for PING on port {A} to server",
                   "Sent request for PING on port {B} to server"},
                  {"Received a PING message on port {A} from server.",
                   "Received a PING message on port {B} from server."},
                  {Passed, Passed, "", ""});
}

// Port {H} brings up a bind warning that stays open for 600 ms inside GoClick(). That separates
// the press of Go from the end of its handler, and the three seconds must count from the latter.
// Counted from the press, the timeout would come only about 2400 ms after the handler ended.
TEST_F(TestRunFixture, StoredTimeoutCountsThreeSecondsFromTheEndOfGo) {
    constexpr int BoxOpenMs = 600;
    answerBoxesWith([](QMessageBox& box) {
        QTest::qWait(BoxOpenMs);
        ModalBoxCatcher::pressOk(box);
    });
    ServerProcess server;
    pointAt(server.tcpPort());
    setPortTexts({expand("{H}"), "", "", ""});
    EXPECT_EQ(mainWindow.TCPTimeout->interval(), StoredTimeoutMs);
    EXPECT_FALSE(mainWindow.TCPTimeout->isActive());

    QElapsedTimer clock;
    qint64 firedAtMs = -1;
    // Qt calls slots in the order of their connection, so this one runs after those the window
    // connected while it was built. The -1 stays if the timer never fires, and the later
    // comparison then fails.
    QObject::connect(mainWindow.TCPTimeout, &QTimer::timeout, mainWindow.TCPTimeout,
                     [&] { firedAtMs = clock.elapsed(); });
    clock.start();
    mainWindow.GoClick();
    const qint64 goEndedAtMs = clock.elapsed();
    ASSERT_TRUE(waitForTimeout());

    EXPECT_GE(goEndedAtMs, BoxOpenMs);
    // Both times come from the one clock started just before Go, so their difference is the length
    // of the wait after the handler.
    EXPECT_GE(firedAtMs - goEndedAtMs, StoredTimeoutMs);
    EXPECT_EQ(labelTexts(), (std::array<QString, 4>{Failed, "", "", ""}));
    EXPECT_TRUE(mainWindow.Go->isEnabled());
}

// A timer that rounds its deadline to the clock fires early at some moments and not at others, so
// the runs start at points spread over a second of the monotonic clock.
TEST_F(TestRunFixture, StoredTimeoutNeverEndsARunBeforeThreeSeconds) {
    constexpr int Runs = 10;
    // The ping leaves 50 ms before the earliest permitted timeout, so a timeout that comes clearly
    // too early loses it and the slot ends as failed.
    constexpr int PingAfterGoMs = StoredTimeoutMs - 50;
    setPortTexts({expand("{A}"), "", "", ""});
    QElapsedTimer clock;
    qint64 resetEndedAtMs = -1;
    // Connected once, outside the loop; inside it, every run would add another slot. The clock
    // restarts in each run, so the stored value counts from that run's start.
    QObject::connect(mainWindow.TCPTimeout, &QTimer::timeout, mainWindow.TCPTimeout,
                     [&] { resetEndedAtMs = clock.elapsed(); });

    for (int run = 0; run < Runs; ++run) {
        SCOPED_TRACE(run);
        const ScriptedPeer silentServer(ScriptedPeer::Script::Record);
        pointAt(silentServer.port());
        // Ten runs give the phases 0, 100, 200 and so on up to 900 ms. The clock starts after this
        // wait, which therefore does not count towards the run.
        waitForClockPhase(std::chrono::milliseconds(run * 1000 / Runs));
        clock.start();
        mainWindow.GoClick();
        const qint64 goEndedAtMs = clock.elapsed();
        QTimer ping;
        ping.setSingleShot(true);
        // Qt's default coarse timer may be off by 5 percent, which is about 147 ms for 2950 ms and
        // more than the 50 ms left before the timeout.
        ping.setTimerType(Qt::PreciseTimer);
        // The GUI thread waits until the ping has reached the tool: on a loaded machine its
        // receiving thread may otherwise not run before the timeout, which drops what it has not
        // taken in yet.
        bool pingHandedOver = false;
        QObject::connect(&ping, &QTimer::timeout, &ping, [&] {
            SendDatagram(freePorts[0], PingDatagram);
            pingHandedOver = WaitForPendingHandOvers(1);
        });
        ping.start(PingAfterGoMs);
        ASSERT_TRUE(waitForTimeout());
        // If the timeout came first, the ping has yet to fire. Waiting for it settles
        // pingHandedOver before the check below and lets the slot run while the locals it refers
        // to still exist.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ping.isActive(); }));

        EXPECT_GE(resetEndedAtMs - goEndedAtMs, StoredTimeoutMs);
        EXPECT_TRUE(pingHandedOver) << "the ping never reached the tool";
        expectSlots({Passed, "", "", ""});
    }
}

// The refused connection lets nothing pass, so the marks depend on the texts alone. They are
// changed while the timer still runs: slot 1 goes from {A} to empty, slot 2 from empty to {C},
// slot 3 from {B} to "abc". Marks taken from the new texts would leave slot 1 blank and mark slot
// 2.
TEST_F(RunFixture, FailureMarksFollowTheTextsGoReadNotThoseTypedSince) {
    const ClosedTcpPort refusing;
    pointAt(refusing.port());
    setPortTexts({expand("{A}"), "", expand("{B}"), ""});

    mainWindow.GoClick();
    // Emptied after Go: tested and failed, so marked. Typed after Go: never tested, not marked.
    setPortTexts({"", expand("{C}"), "abc", ""});
    ASSERT_TRUE(waitForTimeout());

    expectOutcome({Connecting}, {}, {Failed, "", Failed, ""});
    EXPECT_EQ(mainWindow.Port2->text(), expand("{C}")) << "the boxes stay free to type in";
}

// 40 000 characters: more than a line edit keeps by default. Cut there, the text would name
// another port, which would be bound and pass.
TEST_F(RunFixture, APortTextOfFortyThousandCharactersIsTestedWhole) {
    // 39994 blanks and six digits. Leading blanks do not prevent the conversion, and 230420 lies
    // above the highest port, 65535, so binding has to refuse it. Reduced to 16 bits it would be
    // 33812, a valid port.
    const QString text = QString(40000 - 6, QLatin1Char(' ')) + QStringLiteral("230420");
    pointAt(server.tcpPort());
    setPortTexts({text, "", "", ""});
    // Shows that the edit kept everything, so that a later failure points to the run and not to
    // the input.
    EXPECT_EQ(mainWindow.Port1->text().size(), text.size());

    runToTimeout();

    // The warning quotes the text as typed, with all its blanks, and not the converted number.
    const QString bindWarning =
        QStringLiteral("Failed to bind port %1. Another application probably has control.")
            .arg(text);
    const QStringList shown = warnings();
    EXPECT_EQ(shown.size(), 1);
    // Compared as a plain bool, because EXPECT_EQ would print both long texts on failure. The size
    // test comes first, as front() must not be called on an empty list.
    EXPECT_TRUE(shown.size() == 1 && shown.front() == bindWarning) << "not the bind warning";
    // The server is contacted although no port was bound, and the log gets no line about another
    // program, just as in the row for port 70000.
    expectOutcome({Connecting, Connected}, {}, {Failed, "", "", ""});
}
