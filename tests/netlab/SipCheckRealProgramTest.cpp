// The real program on pc, as a user runs it (see RealProgramTest), for each router of the SIP
// check's table: the run of the SIP port keeps its verdicts, and the log tells what the check
// found, on its own after the run where it must, and when chosen from the log's menu.
#include "DrivenProgram.h"
#include "LabProgram.h"
#include "SipCheckMenu.h"
#include "SipCheckTold.h"

#include <QTemporaryDir>

#include <fstream>

namespace {

constexpr int ProgramTimeoutMs = 180000;
const QString Entry = SipCheckMenu::actionText(5060);
const QString AskedHeadline = QStringLiteral(
    "Checking whether SIP from port 5060 is rewritten on the way to the test server...");
const QString AutoHeadline =
    QStringLiteral("After this run the tool checked whether SIP from port 5060 is rewritten on "
                   "the way to the test server (right-click this log to check again):");

// The run, until the check that follows it on its own has ended; the labels; the gate the test
// opens once it has done the row's change after the run; the check chosen from the log's menu
// until it has ended; the log.
QString stepsWith(const QString& gate) {
    return "text:Port1=5060;text:Port2=40001;text:Port3=40002;text:Port4=40003;click:Go;"
           "wait:4500;offers:LogMemo=" +
           Entry + ";label:Label1;label:Label2;label:Label3;label:Label4;gate:" + gate +
           ";menu:LogMemo=" + Entry + ";await:LogMemo=" + AskedHeadline +
           ";offers:LogMemo=" + Entry + ";memo:LogMemo;click:Exit";
}

bool ofTheRun(const QString& message) {
    return message.startsWith(QStringLiteral("Connecting to server")) ||
           message.startsWith(QStringLiteral("Connected to Server")) ||
           message.startsWith(QStringLiteral("Sent request for PING")) ||
           message.startsWith(QStringLiteral("Received a PING message"));
}

class SipCheckRealProgram : public LabFixture, public testing::WithParamInterface<SipCheckCase> {
protected:
    void SetUp() override {
        LabFixture::SetUp();
        if (IsSkipped())
            return;
        sip = startSipCheckScene(*scene, GetParam());
    }

    void TearDown() override {
        sip.alg.reset();
        LabFixture::TearDown();
    }

    SipCheckScene sip;
};

} // namespace

TEST_P(SipCheckRealProgram, TellsInTheLogWhatTheCheckFound) {
    const SipCheckCase& row = GetParam();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString gate = directory.filePath(QStringLiteral("gate"));
    QProcessEnvironment environment = DrivenProgramEnvironment(stepsWith(gate));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    LabProgram program(scene->network.host(HomeNetwork::Pc), HomeNetwork::Server.address,
                       environment);
    program.outputUntil("Label4 ", ProgramTimeoutMs);
    afterTheRun(*scene, row);
    std::ofstream(gate.toStdString()) << "open\n";
    const LabProgram::Ended ended = program.waitForEnd(ProgramTimeoutMs);
    const QString output = QString::fromStdString(ended.output);
    const std::string& errors = ended.errors;
    ASSERT_TRUE(ended.inTime) << errors;
    EXPECT_EQ(ended.exitCode, 0) << errors;
    for (int label = 1; label <= 4; ++label)
        EXPECT_TRUE(output.contains(QStringLiteral("Label%1 [PASSED]\n").arg(label)))
            << output.toStdString();

    const QStringList messages = LabProgram::logMessages(output);
    const qsizetype asked = messages.indexOf(AskedHeadline);
    ASSERT_GE(asked, 0) << output.toStdString();
    QStringList onItsOwn = messages.mid(0, asked);
    onItsOwn.removeIf(ofTheRun);
    const SipCheckCase& rightAfter = toldRightAfterTheRun(row);
    if (rightAfter.verdict != SipCheckVerdict::CouldNotRun) {
        ASSERT_FALSE(onItsOwn.isEmpty()) << output.toStdString();
        EXPECT_EQ(onItsOwn[0], AutoHeadline);
        expectTold(onItsOwn.mid(1), rightAfter);
    } else {
        EXPECT_EQ(onItsOwn, QStringList());
    }
    QStringList afterAsked = messages.mid(asked + 1);
    // The memo's last line is the empty one after the last line break.
    afterAsked.removeAll(QString());
    expectTold(afterAsked, row);
}

INSTANTIATE_TEST_SUITE_P(Routers, SipCheckRealProgram, testing::ValuesIn(sipCheckCases()),
                         sipCaseName);
