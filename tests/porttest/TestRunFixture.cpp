/*
 * Prepares the ports and texts of a test run, drives the run through the main window and compares
 * what both windows show afterwards. Expected texts are patterns, and expand() puts in the port
 * numbers of the current test, so the same pattern fits whichever ports were free. A test first
 * calls pointAt() and setPortTexts(), then runs to the timeout, and then reads the end state with
 * warnings() and expectOutcome(). The waits spin the Qt event loop, because the timeout can fire
 * only while that loop runs.
 */
#include "TestRunFixture.h"

#include "LoopbackPorts.h"

#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// Generous: sanitizer builds and a busy machine slow everything down.
constexpr int WaitLimitMs = 15000;
const QString Separator = QStringLiteral(" : ");

std::array<std::uint16_t, 4> distinctFreeUdpPorts() {
    std::array<std::uint16_t, 4> ports{};
    // Each port is drawn again until it differs from the n accepted before it. The search stops at
    // begin() + n, so the zeros of unfilled entries are not compared; for n = 0 the range is empty
    // and the first draw stands.
    for (std::size_t n = 0; n < ports.size(); ++n) {
        do
            ports[n] = FreeUdpPort();
        while (std::find(ports.begin(), ports.begin() + n, ports[n]) != ports.begin() + n);
    }
    return ports;
}

} // namespace

// Members are built in the order of their declaration, so heldPort exists before the free ports
// are drawn. Swapping the two declarations would lose that order.
TestRunFixture::TestRunFixture()
    : freePorts(distinctFreeUdpPorts()) {}

void TestRunFixture::shortenTimeout() {
    mainWindow.TCPTimeout->setInterval(ShortTimeoutMs);
}

QString TestRunFixture::expand(const char* pattern) const {
    QString text = QString::fromUtf8(pattern);
    // With port 5060 as A this gives "$13C4". A pattern without placeholders comes back unchanged.
    text.replace(QStringLiteral("{A:hex}"),
                 QLatin1Char('$') + QString::number(freePorts[0], 16).toUpper());
    text.replace(QStringLiteral("{A}"), QString::number(freePorts[0]));
    text.replace(QStringLiteral("{B}"), QString::number(freePorts[1]));
    text.replace(QStringLiteral("{C}"), QString::number(freePorts[2]));
    text.replace(QStringLiteral("{D}"), QString::number(freePorts[3]));
    text.replace(QStringLiteral("{H}"), QString::number(heldPort.port()));
    return text;
}

QStringList TestRunFixture::expandAll(const std::vector<const char*>& patterns) const {
    QStringList texts;
    for (const char* pattern : patterns)
        texts << expand(pattern);
    return texts;
}

std::array<QString, 4>
TestRunFixture::expandSlots(const std::array<const char*, 4>& patterns) const {
    return {expand(patterns[0]), expand(patterns[1]), expand(patterns[2]), expand(patterns[3])};
}

void TestRunFixture::answerBoxesWith(ModalBoxCatcher::Answer answer) {
    // The old catcher is destroyed before the new one is built, so the two never exist side by
    // side. Its recorded boxes go with it: warnings() then knows only boxes shown since.
    catcher.reset();
    catcher = std::make_unique<ModalBoxCatcher>(std::move(answer));
}

void TestRunFixture::pointAt(std::uint16_t tcpPort) {
    mainWindow.TCP.setHost(QStringLiteral("127.0.0.1"));
    mainWindow.TCP.setPort(tcpPort);
}

void TestRunFixture::setPortTexts(const std::array<QString, 4>& texts) {
    QLineEdit* const edits[] = {mainWindow.Port1, mainWindow.Port2, mainWindow.Port3,
                                mainWindow.Port4};
    for (std::size_t slot = 0; slot < texts.size(); ++slot)
        edits[slot]->setText(texts[slot]);
}

void TestRunFixture::runToTimeout() {
    mainWindow.GoClick();
    EXPECT_FALSE(mainWindow.Go->isEnabled()) << "Go must stay disabled until the timeout";
    // Without this check a timer that never started would look like a finished run, as
    // waitForTimeout() returns true at once for an inactive timer.
    EXPECT_TRUE(mainWindow.TCPTimeout->isActive()) << "Go's handler must start the timeout";
    ASSERT_TRUE(waitForTimeout());
}

bool TestRunFixture::waitForTimeout() {
    return QTest::qWaitFor([this] { return !mainWindow.TCPTimeout->isActive(); }, WaitLimitMs);
}

bool TestRunFixture::waitForLogLines(int count) {
    return QTest::qWaitFor([&] { return logMessages().size() >= count; }, WaitLimitMs);
}

QStringList TestRunFixture::logMessages() const {
    QStringList messages;
    const QStringList lines =
        logWindow.LogMemo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Cutting at the first separator keeps a message that contains " : " itself whole. For "x
        // : y" the index is 1 and the message starts at 1 + 3 = 4.
        const qsizetype separator = line.indexOf(Separator);
        EXPECT_GT(separator, 0) << "no timestamp in: " << line.toStdString();
        messages << line.mid(separator + Separator.size());
    }
    return messages;
}

QStringList TestRunFixture::warnings() const {
    QStringList texts;
    for (const CaughtBox& box : catcher->boxes()) {
        EXPECT_EQ(box.caption, QStringLiteral("Information"));
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
        texts << box.text;
    }
    return texts;
}

std::array<QString, 4> TestRunFixture::labelTexts() const {
    return {mainWindow.Label1->text(), mainWindow.Label2->text(), mainWindow.Label3->text(),
            mainWindow.Label4->text()};
}

std::array<bool, 4> TestRunFixture::limeIndicators() const {
    const TShape* const shapes[] = {mainWindow.Shape1, mainWindow.Shape2, mainWindow.Shape3,
                                    mainWindow.Shape4};
    std::array<bool, 4> lime{};
    for (std::size_t slot = 0; slot < lime.size(); ++slot) {
        const TColor colour = shapes[slot]->Brush();
        // A third colour would otherwise pass silently as "not lime".
        EXPECT_TRUE(colour == clRed || colour == clLime) << "slot " << slot + 1;
        lime[slot] = colour == clLime;
    }
    return lime;
}

void TestRunFixture::expectOutcome(const std::vector<const char*>& runLog,
                                   const std::vector<const char*>& receptions,
                                   const std::array<const char*, 4>& labels,
                                   const std::vector<const char*>& endLines) const {
    expectLog(expandAll(runLog), expandAll(receptions), expandAll(endLines));
    expectSlots(labels);
}

void TestRunFixture::expectLog(const QStringList& runLog, QStringList receptions,
                               const QStringList& endLines) const {
    const QStringList messages = logMessages();
    // Stops here when the log is too short, because the length computed for the middle part would
    // be negative. With 3 run lines, 1 reception and no end lines, the parts are mid(0, 3), mid(3,
    // 1) and the empty mid(4). A surplus line lands in the middle part and fails the comparison
    // there.
    ASSERT_GE(messages.size(), runLog.size() + endLines.size())
        << messages.join('\n').toStdString();
    EXPECT_EQ(messages.mid(0, runLog.size()), runLog);
    QStringList received =
        messages.mid(runLog.size(), messages.size() - runLog.size() - endLines.size());
    received.sort();
    receptions.sort();
    EXPECT_EQ(received, receptions);
    EXPECT_EQ(messages.mid(messages.size() - endLines.size()), endLines);
}

void TestRunFixture::expectSlots(const std::array<const char*, 4>& labels) const {
    const std::array<QString, 4> expectedLabels = expandSlots(labels);
    EXPECT_EQ(labelTexts(), expectedLabels);
    const std::array<bool, 4> lime = limeIndicators();
    for (std::size_t slot = 0; slot < lime.size(); ++slot)
        EXPECT_EQ(lime[slot], expectedLabels[slot] == QLatin1String("[PASSED]"))
            << "indicator of slot " << slot + 1;
    EXPECT_TRUE(mainWindow.Go->isEnabled());
}
