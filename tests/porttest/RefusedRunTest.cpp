// Test runs that the real port-test-server refuses, at each of its limits: the user is told that
// the test did not run, why and when to try again, the log says the same, and the ports end as
// after a failed connection: no router is asked about them.
#include "HandOverSeams.h"
#include "LoopbackPorts.h"
#include "PingBytes.h"
#include "RefusingServer.h"
#include "ServerProcess.h"
#include "TcpPeer.h"
#include "TestRunFixture.h"
#include "UdpSink.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* const Passed = "[PASSED]";
const char* const Failed = "[FAILED]";
constexpr int ArrivalLimitMs = 5000;

// The seconds that a rate-limit refusal's text names, or -1 for any other text.
int rateLimitSeconds(const QString& text) {
    static const QRegularExpression told(
        QStringLiteral("^The test server did not run the test: it is busy with too many tests "
                       "from your address\\. Try again in (\\d+) seconds?\\.$"));
    const QRegularExpressionMatch match = told.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString rateLimitRefusal(int seconds) {
    return QStringLiteral("The test server did not run the test: it is busy with too many tests "
                          "from your address. Try again in %1 seconds.")
        .arg(seconds);
}

class RefusedRun : public TestRunFixture {
protected:
    RefusedRun() {
        shortenTimeout();
        setPortTexts({expand("{A}"), expand("{B}"), "", ""});
    }

    // Go's lines of a run that sent both requests.
    QStringList sentLines() const {
        return expandAll({"Connecting to server...", "Connected to Server.",
                          "Sent request for PING on port {A} to server",
                          "Sent request for PING on port {B} to server"});
    }

    bool bothPassed() const {
        const auto labels = labelTexts();
        return labels[0] == QLatin1String(Passed) && labels[1] == QLatin1String(Passed);
    }

    // After the refusal's warning and log line, the run ends as after a failed connection. The
    // server closes a refused connection at once, unread, so a later request may find it reset:
    // then, as for any write that fails, that request and the next are not logged as sent.
    void expectRefusedWith(const QString& told) {
        EXPECT_EQ(warnings(), QStringList{told});
        // Asked, the router (none on loopback) would answer in a line of its own.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !mainWindow.router.busy(); }));
        const QStringList messages = logMessages();
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.back(), told);
        const QStringList goLines = messages.mid(0, messages.size() - 1);
        EXPECT_GE(goLines.size(), 2) << "no connection made";
        EXPECT_EQ(goLines, sentLines().mid(0, goLines.size()));
        expectSlots({Failed, Failed, "", ""});
    }
};

TEST_F(RefusedRun, ARunOverTheRateLimitIsToldWhenToTryAgainAndItsPortsFail) {
    ServerProcess server({"--burst", "1", "--runs-per-minute", "1"});
    pointAt(server.tcpPort());
    QElapsedTimer sinceFirstRun;
    sinceFirstRun.start();
    runToTimeout();
    EXPECT_TRUE(warnings().isEmpty());
    expectOutcome({"Connecting to server...", "Connected to Server.",
                   "Sent request for PING on port {A} to server",
                   "Sent request for PING on port {B} to server"},
                  {"Received a PING message on port {A} from server.",
                   "Received a PING message on port {B} from server."},
                  {Passed, Passed, "", ""});

    runToTimeout();

    ASSERT_EQ(warnings().size(), 1);
    const QString told = warnings().front();
    // One run a minute: the next is due a minute after the first, rounded up to whole seconds.
    const int seconds = rateLimitSeconds(told);
    EXPECT_LE(seconds, 60) << told.toStdString();
    EXPECT_GE(seconds, 60 - sinceFirstRun.elapsed() / 1000 - 1) << told.toStdString();
    expectRefusedWith(told);
}

// The server's defaults let a source start ten runs at once and one more every two seconds.
TEST_F(RefusedRun, TheDefaultsRefuseTheRunAfterTenInARow) {
    constexpr int Burst = 10;
    constexpr auto RefillPerRun = 2s;
    constexpr int MostRuns = 20;
    ServerProcess server;
    pointAt(server.tcpPort());
    QElapsedTimer sinceFirstRun;
    sinceFirstRun.start();
    int refusedRun = 0;
    for (int run = 1; run <= MostRuns && refusedRun == 0; ++run) {
        mainWindow.GoClick();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return bothPassed() || !warnings().isEmpty(); }, ArrivalLimitMs))
            << "run " << run << " was neither served nor refused";
        if (warnings().isEmpty()) {
            // Served: ended at once, as if its timeout had passed, so the runs come in a row.
            mainWindow.TCPTimeoutTimer();
        } else {
            refusedRun = run;
        }
    }
    ASSERT_NE(refusedRun, 0);
    // Runs this slow may have earned a token back meanwhile; quick ones refuse the eleventh.
    const auto refilled =
        static_cast<int>(std::chrono::milliseconds(sinceFirstRun.elapsed()) / RefillPerRun);
    EXPECT_GE(refusedRun, Burst + 1);
    EXPECT_LE(refusedRun, Burst + 1 + refilled);
    ASSERT_TRUE(waitForTimeout());
    ASSERT_EQ(warnings().size(), 1);
    const QString told = warnings().front();
    const int seconds = rateLimitSeconds(told);
    EXPECT_GE(seconds, 1) << told.toStdString();
    EXPECT_LE(seconds, RefillPerRun.count()) << told.toStdString();
    expectRefusedWith(told);
}

// A port passed before the refusal came (its ping handled while a bind warning was open): that
// pass stands, and the box does not say the test did not run.
TEST_F(RefusedRun, PortsThatPassedBeforeTheRefusalStand) {
    const RefusingServer refusing("PT-REFUSED rate-limit 40\n");
    pointAt(refusing.port());
    setPortTexts({expand("{A}"), expand("{H}"), "", ""});
    bool passedInsideTheBox = false;
    answerBoxesWith([&](QMessageBox& box) {
        if (!passedInsideTheBox) {
            SendDatagram(freePorts[0], PingDatagram);
            passedInsideTheBox =
                QTest::qWaitFor([this] { return labelTexts()[0] == QLatin1String(Passed); });
        }
        ModalBoxCatcher::pressOk(box);
    });

    runToTimeout();

    ASSERT_TRUE(passedInsideTheBox);
    const QString told = QStringLiteral(
        "The test server did not finish the test: it is busy with too many tests from your "
        "address. The ports that passed can be reached; try the others again in 40 seconds.");
    EXPECT_EQ(warnings(),
              (QStringList{expand("Failed to bind port {H}. Another application probably has "
                                  "control."),
                           told}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !mainWindow.router.busy(); }));
    EXPECT_EQ(logMessages().back(), told);
    expectSlots({Passed, Failed, "", ""});
}

// The notice and a ping both wait for the GUI thread when it comes to them: the ping is handled
// while the notice's box is open, not once the user has closed it.
TEST_F(RefusedRun, APingThatWaitsBehindTheNoticeIsHandledWhileItsBoxIsOpen) {
    const RefusingServer refusing("PT-REFUSED rate-limit 40\n");
    pointAt(refusing.port());
    setPortTexts({expand("{A}"), "", "", ""});
    bool passedWhileOpen = false;
    answerBoxesWith([&](QMessageBox& box) {
        // Before the timeout, whose listener reset would serve it too.
        passedWhileOpen =
            QTest::qWaitFor([this] { return labelTexts()[0] == QLatin1String(Passed); }) &&
            mainWindow.TCPTimeout->isActive();
        ModalBoxCatcher::pressOk(box);
    });
    mainWindow.GoClick();
    ASSERT_TRUE(WaitForPendingHandOvers(1)) << "no notice came";
    SendDatagram(freePorts[0], PingDatagram);
    ASSERT_TRUE(WaitForPendingHandOvers(2)) << "the ping did not wait behind the notice";

    ASSERT_TRUE(waitForTimeout());

    EXPECT_TRUE(passedWhileOpen);
    EXPECT_EQ(warnings(), QStringList{rateLimitRefusal(40)});
    expectSlots({Passed, "", "", ""});
}

struct LimitCase {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> holders; // sources of connections held open during the run
    const char* told;
};

void PrintTo(const LimitCase& row, std::ostream* out) {
    *out << row.name;
}

class ConnectionLimitRefusal : public RefusedRun, public testing::WithParamInterface<LimitCase> {
protected:
    // Each holder is in once the server has served its request, with its connection still open.
    void holdConnections(std::uint16_t serverPort, const std::vector<std::string>& sources) {
        for (const std::string& source : sources) {
            UdpSink sink(source);
            auto holder = std::make_unique<TcpPeer>(serverPort, source);
            const auto request =
                std::vector<std::uint8_t>{static_cast<std::uint8_t>(sink.port()),
                                          static_cast<std::uint8_t>(sink.port() >> 8), 0, 0};
            ASSERT_TRUE(holder->send(request));
            ASSERT_EQ(sink.receive(1, std::chrono::milliseconds(ArrivalLimitMs)).size(), 1u)
                << "a holder from " << source << " was not admitted";
            holders.push_back(std::move(holder));
        }
    }

    std::vector<std::unique_ptr<TcpPeer>> holders;
};

TEST_P(ConnectionLimitRefusal, IsToldWhyAndItsPortsFail) {
    const LimitCase& row = GetParam();
    ServerProcess server(row.flags);
    pointAt(server.tcpPort());
    holdConnections(server.tcpPort(), row.holders);

    runToTimeout();

    expectRefusedWith(QString::fromUtf8(row.told));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ConnectionLimitRefusal,
    testing::Values(
        LimitCase{"PerSource",
                  {"--max-connections-per-source", "1"},
                  {"127.0.0.1"},
                  "The test server did not run the test: too many tests from your address are "
                  "still open. Try again in a few seconds."},
        LimitCase{"InTotal",
                  {"--max-connections", "1"},
                  {"127.0.0.2"},
                  "The test server did not run the test: it is busy with too many tests at "
                  "once. Try again in a few seconds."},
        // Three of four slots taken, all by this source: it holds its share of them.
        LimitCase{"ShareNearTheTotal",
                  {"--max-connections", "4"},
                  {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
                  "The test server did not run the test: it is nearly full, and your address "
                  "already has its share of the tests. Try again in a few seconds."}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

} // namespace
