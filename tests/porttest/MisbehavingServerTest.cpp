// Test runs against stand-ins for the test server: one that only records the requests and never
// sends a datagram (as a server of any build does for a run it serves), one that resets the
// connection, ones that write bytes back: a refusal notice or anything else.
#include "LoopbackPorts.h"
#include "PingBytes.h"
#include "ScriptedPeer.h"
#include "TestRunFixture.h"

#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const char* const Connecting = "Connecting to server...";
const char* const Connected = "Connected to Server.";
const char* const Passed = "[PASSED]";
const char* const Failed = "[FAILED]";

struct RecordedCase {
    const char* name;
    std::array<const char*, 4> portTexts;
    std::vector<const char*> requestedPorts; // in the order the peer must read them
    std::vector<const char*> warnings;
    std::array<const char*, 4> labels;
    std::vector<const char*> heldLines = {}; // logged by Go after its other lines
};

void PrintTo(const RecordedCase& row, std::ostream* out) {
    *out << row.name;
}

class ScriptedServerRun : public TestRunFixture {
protected:
    ScriptedServerRun() { shortenTimeout(); }

    // The request bytes, least significant byte first, written out here rather than encoded by
    // the code under test.
    Bytes requestBytes(const std::vector<const char*>& ports) const {
        Bytes bytes;
        for (const char* port : ports) {
            const auto value = static_cast<std::uint32_t>(expand(port).toInt());
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
        return bytes;
    }

    // The timeout's line for requests that got no ping: "{A}", "{A} and {B}", "{A}, {B} and {C}".
    QStringList noPingLines(const std::vector<const char*>& ports) const {
        if (ports.empty())
            return {};
        QStringList texts;
        for (const char* port : ports)
            texts << expand(port);
        const QString last = texts.takeLast();
        return {QStringLiteral("No PING message came from server for UDP %1.")
                    .arg(texts.isEmpty() ? last : texts.join(", ") + " and " + last)};
    }

    // After its requests, a run asks which address the server saw it come from: 00 00 01 A5.
    static Bytes withSeenAddressQuestion(Bytes requests) {
        if (!requests.empty())
            requests.insert(requests.end(), {0x00, 0x00, 0x01, 0xA5});
        return requests;
    }

    // Go's lines for a run whose connection carried requests for these ports.
    QStringList sentLines(const std::vector<const char*>& ports) const {
        QStringList lines{Connecting, Connected};
        for (const char* port : ports)
            lines << QStringLiteral("Sent request for PING on port %1 to server").arg(expand(port));
        return lines;
    }
};

class RecordedRequests : public ScriptedServerRun,
                         public testing::WithParamInterface<RecordedCase> {};

} // namespace

TEST_P(RecordedRequests, OneConnectionCarriesOneRequestPerBoundSlotInSlotOrder) {
    const RecordedCase& row = GetParam();
    ScriptedPeer silentServer(ScriptedPeer::Script::Record);
    pointAt(silentServer.port());
    setPortTexts(expandSlots(row.portTexts));

    runToTimeout();

    const std::optional<ScriptedPeer::Session> session = silentServer.waitForSession(5s);
    ASSERT_TRUE(session.has_value()) << "the run never connected";
    EXPECT_EQ(session->bytes, withSeenAddressQuestion(requestBytes(row.requestedPorts)));
    EXPECT_TRUE(session->endOfStream) << "the client must close its side normally";
    EXPECT_EQ(warnings(), expandAll(row.warnings));
    expectLog(sentLines(row.requestedPorts) + expandAll(row.heldLines), {},
              noPingLines(row.requestedPorts));
    expectSlots(row.labels);
}

INSTANTIATE_TEST_SUITE_P(
    PortTexts, RecordedRequests,
    testing::Values(
        RecordedCase{"SlotsOneAndThree",
                     {"{A}", "", "{B}", ""},
                     {"{A}", "{B}"},
                     {},
                     {Failed, "", Failed, ""}},
        RecordedCase{"AllFourSlots",
                     {"{A}", "{B}", "{C}", "{D}"},
                     {"{A}", "{B}", "{C}", "{D}"},
                     {},
                     {Failed, Failed, Failed, Failed}},
        RecordedCase{"HexadecimalAndPaddedTextsSendTheirNumbers",
                     {"{A:hex}", " 0{B}", "", ""},
                     {"{A}", "{B}"},
                     {},
                     {Failed, Failed, "", ""}},
        RecordedCase{
            "PortZeroOpensAnEmptyConnection", {"", "0", "", ""}, {}, {}, {"", Failed, "", ""}},
        RecordedCase{"NoPortBoundOpensAnEmptyConnection",
                     {"{H}", "", "", ""},
                     {},
                     {"Failed to bind port {H}. Another application probably has control."},
                     {Failed, "", "", ""},
                     {"UDP {H} was not tested: another program on this computer (a softphone, "
                      "perhaps) holds the port. Close it and press Go again."}}),
    [](const testing::TestParamInfo<RecordedCase>& info) { return std::string(info.param.name); });

TEST_F(ScriptedServerRun, ResetBeforeTheWritesEndsTheSendingAndTheRunStillTimesOut) {
    // Reset a moment after the accept, so the tool has seen its connect succeed: a reset that
    // beats the connect's return is a failed connect, not this case.
    ScriptedPeer resetting(ScriptedPeer::Script::ResetAfterAPause);
    pointAt(resetting.port());
    setPortTexts({expand("{A}"), expand("{B}"), "", ""});
    // Go's handler logs this line right after connecting: hold it there until the reset has come.
    bool resetBeforeWrites = false;
    QObject::connect(logWindow.LogMemo, &QPlainTextEdit::textChanged, logWindow.LogMemo, [&] {
        if (resetBeforeWrites || !logWindow.LogMemo->toPlainText().contains(Connected))
            return;
        resetBeforeWrites = resetting.waitForSession(5s).has_value();
        std::this_thread::sleep_for(100ms);
    });

    runToTimeout();

    EXPECT_TRUE(resetBeforeWrites);
    EXPECT_TRUE(warnings().isEmpty());
    expectOutcome({Connecting, Connected}, {}, {Failed, Failed, "", ""});
}

namespace {

struct ReplyCase {
    const char* name;
    std::string reply;
    const char* told; // the warning and the log line, or nothing
    bool pingForA;    // a ping datagram reaches slot A during the run
    std::array<const char*, 4> labels;
    // The stand-in keeps the connection open after its reply, so only the bytes can end it.
    ScriptedPeer::Script script = ScriptedPeer::Script::WriteBack;
};

void PrintTo(const ReplyCase& row, std::ostream* out) {
    *out << row.name;
}

class RepliesWrittenBack : public ScriptedServerRun,
                           public testing::WithParamInterface<ReplyCase> {};

} // namespace

// The stand-in closes its side once the tool's requests have ended, or holds the connection, so a
// notice is judged by its bytes, not by the close; anything but a notice changes nothing.
TEST_P(RepliesWrittenBack, OnlyARefusalNoticeIsToldAndLogged) {
    const ReplyCase& row = GetParam();
    const Bytes expected = requestBytes({"{A}", "{B}"});
    // The reply comes once the requests are in, so it cannot cut them off.
    ScriptedPeer talking(row.script, Bytes(row.reply.begin(), row.reply.end()), expected.size());
    pointAt(talking.port());
    setPortTexts({expand("{A}"), expand("{B}"), "", ""});
    // The ping comes while the notice's box is open.
    if (row.pingForA)
        answerBoxesWith([this](QMessageBox& box) {
            SendDatagram(freePorts[0], PingDatagram);
            EXPECT_TRUE(QTest::qWaitFor([this] { return labelTexts()[0] == Passed; }));
            ModalBoxCatcher::pressOk(box);
        });

    runToTimeout();

    const QStringList told = row.told ? QStringList{row.told} : QStringList{};
    EXPECT_EQ(warnings(), told);
    const QStringList receptions =
        row.pingForA ? expandAll({"Received a PING message on port {A} from server."})
                     : QStringList{};
    // A refused run asks no router; a served one says first which ports failed.
    expectLog(sentLines({"{A}", "{B}"}), receptions + told,
              row.told ? QStringList{} : noPingLines({"{A}", "{B}"}));
    expectSlots(row.labels);
    const std::optional<ScriptedPeer::Session> session = talking.waitForSession(5s);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->bytes, withSeenAddressQuestion(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RepliesWrittenBack,
    testing::Values(
        ReplyCase{"OtherBytes", std::string(64, 'Z'), nullptr, false, {Failed, Failed, "", ""}},
        // The answer to the run's question is no refusal.
        ReplyCase{"TheAddressTheServerSaw",
                  "PT-SEEN 203.0.113.9\n",
                  nullptr,
                  false,
                  {Failed, Failed, "", ""}},
        ReplyCase{
            "ANoticeCutShort", "PT-REFUSED rate-li", nullptr, false, {Failed, Failed, "", ""}},
        ReplyCase{"ARateLimitNotice",
                  "PT-REFUSED rate-limit 40\n",
                  "The test server did not run the test: it is busy with too many tests from "
                  "your address. Try again in 40 seconds.",
                  false,
                  {Failed, Failed, "", ""}},
        ReplyCase{"ANoticeWhileTheServerKeepsTheConnection",
                  "PT-REFUSED source-limit\n",
                  "The test server did not run the test: too many tests from your address are "
                  "still open. Try again in a few seconds.",
                  false,
                  {Failed, Failed, "", ""},
                  ScriptedPeer::Script::WriteBackAndHold},
        ReplyCase{"ANoticeOfAReasonAddedLater",
                  "PT-REFUSED maintenance 600 region=eu\n",
                  "The test server did not run the test. Try again in 600 seconds.",
                  false,
                  {Failed, Failed, "", ""}},
        // A refusal tells; it does not undo a ping that arrives.
        ReplyCase{"ANoticeAndAPing",
                  "PT-REFUSED total-limit\n",
                  "The test server did not run the test: it is busy with too many tests at "
                  "once. Try again in a few seconds.",
                  true,
                  {Passed, Failed, "", ""}}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The refusal's box opens from the reply's hand-over after Go's handler; a user who leaves it open
// sees the run end behind it, and the next run starts as usual once it is closed.
TEST_F(ScriptedServerRun, ARefusalBoxLeftOpenPastTheTimeoutLetsTheRunEndAndTheNextOneStart) {
    const std::string notice = "PT-REFUSED rate-limit 40\n";
    ScriptedPeer refusing(ScriptedPeer::Script::WriteBack, Bytes(notice.begin(), notice.end()),
                          requestBytes({"{A}"}).size());
    bool endedWhileOpen = false;
    answerBoxesWith([&](QMessageBox& box) {
        endedWhileOpen =
            QTest::qWaitFor([&] { return !mainWindow.TCPTimeout->isActive(); }) && box.isVisible();
        ModalBoxCatcher::pressOk(box);
    });
    pointAt(refusing.port());
    setPortTexts({expand("{A}"), "", "", ""});
    mainWindow.GoClick();
    ASSERT_TRUE(catcher->waitForBoxes(1, 10000));
    EXPECT_TRUE(endedWhileOpen);
    expectSlots({Failed, "", "", ""});

    ScriptedPeer recording(ScriptedPeer::Script::Record);
    pointAt(recording.port());
    runToTimeout();

    EXPECT_EQ(warnings().size(), 1) << "the second run was told something";
    expectLog(sentLines({"{A}"}), {}, noPingLines({"{A}"}));
    expectSlots({Failed, "", "", ""});
}
