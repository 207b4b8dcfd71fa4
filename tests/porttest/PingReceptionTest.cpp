// Datagrams sent straight to a bound slot's port, while a peer that never sends one stands in for
// the test server.
#include "HandOverSeams.h"
#include "LoopbackPorts.h"
#include "PingBytes.h"
#include "ScriptedPeer.h"
#include "TestRunFixture.h"
#include "UdpSink.h"

#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Builds a datagram that opens with the ping code and then carries tailSize filler bytes. The
// filler steps by 7 and wraps at 256 (1, 8, 15, ... 253, 4), so it varies, and a receiver that
// looked past the code would read something other than a ping.
Bytes pingWithTail(std::size_t tailSize) {
    Bytes datagram = PingDatagram;
    for (std::size_t n = 0; n < tailSize; ++n)
        datagram.push_back(static_cast<std::uint8_t>(n * 7 + 1));
    return datagram;
}

// One row is one run with a single slot in use. Leave textAfterGo null to keep the box as Go read
// it; a row that sets it must use slot 0 or 1, because the test retypes just those two boxes.
struct DatagramCase {
    const char* name;
    std::size_t slot; // 0-based; its port text is "{A}", the other slots stay empty
    std::vector<Bytes> datagrams;
    std::vector<const char*> receptions; // the log lines they give, in order
    const char* label;                   // the slot's label after the timeout
    const char* textAfterGo = nullptr;   // typed into the slot's box before the datagrams come
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure;
// without it the row would appear as raw bytes.
void PrintTo(const DatagramCase& row, std::ostream* out) {
    *out << row.name;
}

// The plain TEST_F tests below share this parameterised fixture, which works as long as they don't
// call GetParam(): outside TEST_P there is no row to return.
class PingReception : public TestRunFixture, public testing::WithParamInterface<DatagramCase> {
protected:
    PingReception() { shortenTimeout(); }

    // Takes the run's requests and sends no datagram, so a ping that a slot receives can only come
    // from the test itself.
    ScriptedPeer silentServer{ScriptedPeer::Script::Record};
};

} // namespace

TEST_P(PingReception, EachDatagramIsJudgedByItsFirstFourBytes) {
    const DatagramCase& row = GetParam();
    std::array<const char*, 4> texts{"", "", "", ""};
    // {A} stands for freePorts[0] whichever slot holds it, so the datagrams below go to that port
    // even when the row uses slot 1.
    texts[row.slot] = "{A}";
    setPortTexts(expandSlots(texts));
    pointAt(silentServer.port());
    const std::vector<const char*> runLog{"Connecting to server...", "Connected to Server.",
                                          "Sent request for PING on port {A} to server"};

    // Go has to come before the sends: UDP keeps nothing for a port that no socket has bound yet.
    mainWindow.GoClick();
    // Overwrites the box while the run is under way. With slot 1 and "abc" the boxes become "",
    // "abc", "", "", yet the expected log line still names {A}.
    if (row.textAfterGo != nullptr)
        setPortTexts(expandSlots(
            {row.slot == 0 ? row.textAfterGo : "", row.slot == 1 ? row.textAfterGo : "", "", ""}));
    for (const Bytes& datagram : row.datagrams)
        SendDatagram(freePorts[0], datagram);
    // Holds the test until the datagrams have been handled, so the timeout can't overtake them.
    // The count is of log lines, not datagrams: ThreeBytesChangeNothing sends two but waits for 3
    // + 1 = 4 lines, as its short datagram gives none.
    ASSERT_TRUE(waitForLogLines(static_cast<int>(runLog.size() + row.receptions.size())))
        << logMessages().join('\n').toStdString();
    ASSERT_TRUE(waitForTimeout());

    EXPECT_TRUE(warnings().isEmpty());
    std::vector<const char*> wholeLog = runLog;
    wholeLog.insert(wholeLog.end(), row.receptions.begin(), row.receptions.end());
    std::array<const char*, 4> labels{"", "", "", ""};
    labels[row.slot] = row.label;
    // The string_view makes this compare characters; == on two const char* would compare
    // addresses.
    const bool failed = std::string_view(row.label) == "[FAILED]";
    // A failed slot adds the timeout's line about the missing ping. Both branches spell out a
    // vector because a bare {} can't be an operand of the conditional operator.
    expectOutcome(wholeLog, {}, labels,
                  failed ? std::vector{"No PING message came from server for UDP {A}."}
                         : std::vector<const char*>{});
}

// The logged numbers are the first four bytes read least significant first, as a signed 32-bit
// value: 00 01 3B AB gives 0xAB3B0100, which is -1422196480. The filler of 8192 - 4 bytes plus the
// four-byte code makes a datagram of 8192 bytes. Repeated pings are each logged, and a later value
// doesn't take a pass away.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, PingReception,
    testing::Values(
        DatagramCase{"PingCode",
                     0,
                     {PingDatagram},
                     {"Received a PING message on port {A} from server."},
                     "[PASSED]"},
        DatagramCase{"PingCodeAndNinetySixMoreBytes",
                     0,
                     {pingWithTail(96)},
                     {"Received a PING message on port {A} from server."},
                     "[PASSED]"},
        DatagramCase{"PingCodeInTheLargestDatagram",
                     0,
                     {pingWithTail(8192 - 4)},
                     {"Received a PING message on port {A} from server."},
                     "[PASSED]"},
        DatagramCase{"BigEndianPingCode",
                     0,
                     {{0x00, 0x01, 0x3B, 0xAB}},
                     {"Received -1422196480 from server."},
                     "[FAILED]"},
        DatagramCase{
            "Zero", 0, {{0x00, 0x00, 0x00, 0x00}}, {"Received 0 from server."}, "[FAILED]"},
        DatagramCase{
            "MinusOne", 0, {{0xFF, 0xFF, 0xFF, 0xFF}}, {"Received -1 from server."}, "[FAILED]"},
        // The second datagram shows that the first was handled, and changed nothing.
        DatagramCase{"ThreeBytesChangeNothing",
                     0,
                     {{0xAB, 0x3B, 0x01}, {0xFF, 0xFF, 0xFF, 0xFF}},
                     {"Received -1 from server."},
                     "[FAILED]"},
        DatagramCase{"TwoPings",
                     0,
                     {PingDatagram, PingDatagram},
                     {"Received a PING message on port {A} from server.",
                      "Received a PING message on port {A} from server."},
                     "[PASSED]"},
        DatagramCase{
            "OtherValueAfterAPingKeepsThePass",
            0,
            {PingDatagram, {0x00, 0x00, 0x00, 0x00}},
            {"Received a PING message on port {A} from server.", "Received 0 from server."},
            "[PASSED]"},
        DatagramCase{"PortTextEditedBeforeThePingArrivesLogsTheTextGoRead",
                     1,
                     {PingDatagram},
                     {"Received a PING message on port {A} from server."},
                     "[PASSED]",
                     "abc"}),
    [](const testing::TestParamInfo<DatagramCase>& info) { return std::string(info.param.name); });

TEST_F(PingReception, StreamOfPingsDuringTheResetIsHandledBeforeItOrNotAtAll) {
    setPortTexts(expandSlots({"{A}", "{B}", "{C}", "{D}"}));
    pointAt(silentServer.port());
    std::atomic<bool> stop = false;
    // Bounded in time and count: it ends at the latest after 10 s.
    std::thread pinger([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop && std::chrono::steady_clock::now() < end) {
            for (const std::uint16_t port : freePorts)
                SendDatagram(port, PingDatagram);
            // One round per millisecond at most, so the 10 s limit also caps the stream at about
            // 10,000 datagrams per port.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    qsizetype linesAtTimeout = -1;
    // Qt calls directly connected slots in connection order, so this count is taken after the
    // handlers that were connected to the timer earlier.
    QObject::connect(mainWindow.TCPTimeout, &QTimer::timeout, mainWindow.TCPTimeout,
                     [&] { linesAtTimeout = logMessages().size(); });

    mainWindow.GoClick();
    const bool timedOut = waitForTimeout();
    // Runs the event loop while the pinger is still sending, which gives a late or queued datagram
    // its chance to add a line and be caught by the comparison below.
    QTest::qWait(300);
    const qsizetype linesAfterwards = logMessages().size();
    // Stop and join come before the first ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable terminates the program.
    stop = true;
    pinger.join();

    ASSERT_TRUE(timedOut);
    // Go alone writes six lines here: two for the connection and one for each of the four
    // requests. A seventh proves that a ping was handled.
    EXPECT_GT(linesAtTimeout, 6) << "the pings must have been handled during the run";
    EXPECT_EQ(linesAfterwards, linesAtTimeout) << "no datagram may be handled after the reset";
    expectSlots({"[PASSED]", "[PASSED]", "[PASSED]", "[PASSED]"});
}

TEST_F(PingReception, APingForALaterSlotThatArrivesWhileTheResetWaitsPassesThatSlot) {
    setPortTexts(expandSlots({"{A}", "{B}", "", ""}));
    pointAt(silentServer.port());
    // Must exist before the run starts. Its callback sends the only ping of this test, to slot 2's
    // port, while slot 1's receiver is held; slot 1 gets none and therefore fails.
    const HoldStoppedReceiver holdSlotOne(
        freePorts[0], [this] { SendDatagram(freePorts[1], PingDatagram); },
        HoldStoppedReceiver::Release::OnceServed);

    runToTimeout();

    // The labels alone would not tell whether the ping was handled during the hold or only after
    // slot 1 had ended; this does.
    EXPECT_TRUE(holdSlotOne.servedWhileHeld()) << "the reset sat on the ping until slot 1 ended";
    expectOutcome({"Connecting to server...", "Connected to Server.",
                   "Sent request for PING on port {A} to server",
                   "Sent request for PING on port {B} to server"},
                  {"Received a PING message on port {B} from server."},
                  {"[FAILED]", "[PASSED]", "", ""},
                  {"No PING message came from server for UDP {A}."});
}

// The program destroys the log window before the main window; datagrams and a refusal notice
// still waiting then must not reach a handler.
TEST(ProgramEnd, PingsAndARefusalWaitingWhileTheWindowsAreDestroyedAreDropped) {
    const std::string notice = "PT-REFUSED rate-limit 40\n";
    // The notice is sent once 4 * 4 = 16 bytes have come in, four requests of four bytes each, so
    // it can't cut the requests off.
    ScriptedPeer refusingServer(ScriptedPeer::Script::WriteBack,
                                Bytes(notice.begin(), notice.end()), 4 * 4);
    const ModalBoxCatcher catcher;
    std::array<std::uint16_t, 4> ports{};
    for (std::uint16_t& port : ports)
        port = FreeUdpPort();
    // The windows are made here rather than by a fixture, so that the test decides when and in
    // which order they are destroyed.
    auto mainWindow = std::make_unique<TForm1>();
    auto logWindow = std::make_unique<TLogForm>();
    Form1 = mainWindow.get();
    LogForm = logWindow.get();
    mainWindow->TCP.setHost(QStringLiteral("127.0.0.1"));
    mainWindow->TCP.setPort(refusingServer.port());
    QLineEdit* const edits[] = {mainWindow->Port1, mainWindow->Port2, mainWindow->Port3,
                                mainWindow->Port4};
    for (std::size_t slot = 0; slot < ports.size(); ++slot)
        edits[slot]->setText(QString::number(ports[slot]));
    mainWindow->GoClick();
    std::atomic<bool> stop = false;
    // Keeps sending without a pause until both windows are gone, so datagrams go on arriving
    // throughout their destruction.
    std::thread pinger([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop && std::chrono::steady_clock::now() < end)
            for (const std::uint16_t port : ports)
                SendDatagram(port, PingDatagram);
    });
    // Five calls are awaited: one for each of the four listeners and one for the reply reader. The
    // result is only stored, since the pinger must be joined before the test may end.
    const bool allWaiting = WaitForPendingHandOvers(ports.size() + 1);

    logWindow.reset();
    // Cleared before the main window goes, so nothing that runs during its destruction finds a
    // dangling pointer here.
    LogForm = nullptr;
    mainWindow.reset();
    Form1 = nullptr;
    stop = true;
    pinger.join();

    EXPECT_TRUE(allWaiting)
        << "every listener and the reply reader must have held a call for the GUI thread";
    EXPECT_TRUE(catcher.boxes().empty()) << "the refusal was told after the windows had gone";
    // Binding each port again shows that its listener's socket was closed with the main window;
    // UdpSink throws if the port is still taken.
    for (const std::uint16_t port : ports)
        EXPECT_NO_THROW(UdpSink("0.0.0.0", port)) << "port " << port << " is still bound";
}
