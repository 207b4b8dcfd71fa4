#pragma once

#include "FormsFixture.h"
#include "ModalBoxCatcher.h"
#include "UdpSink.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

// Failure messages show the compared texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Both windows, a catcher that records and closes every warning box, and helpers that drive one
// test run from Go to its timeout.
class TestRunFixture : public FormsFixture {
protected:
    // Long enough for loopback datagrams even in sanitizer builds, short enough for quick runs.
    static constexpr int ShortTimeoutMs = 1500;

    TestRunFixture();

    void shortenTimeout();
    // Fills in the ports of this test: {A} to {D} are free UDP ports, {A:hex} is port A as a
    // "$" hexadecimal text, {H} is a port that another socket holds.
    QString expand(const char* pattern) const;
    QStringList expandAll(const std::vector<const char*>& patterns) const;
    std::array<QString, 4> expandSlots(const std::array<const char*, 4>& patterns) const;

    // Points TCP at a server on 127.0.0.1.
    void pointAt(std::uint16_t tcpPort);
    void setPortTexts(const std::array<QString, 4>& texts);
    // Presses Go and waits until the test timeout has ended the run.
    void runToTimeout();
    // Waits until the test timeout has ended the run; false when it did not in time.
    bool waitForTimeout();
    // Waits until the event log holds `count` lines; false when it did not in time.
    bool waitForLogLines(int count);

    // The messages of the event log, without their timestamps.
    QStringList logMessages() const;
    // The texts of the boxes shown so far; every one must be an information box with OK.
    QStringList warnings() const;
    std::array<QString, 4> labelTexts() const;
    // Whether each indicator is lime; every indicator must be lime or red.
    std::array<bool, 4> limeIndicators() const;

    // Checks the end of a run: the log holds Go's own lines in order, then the reception lines
    // in any order, then the lines of the timeout in order; each slot shows its label, and is lime
    // exactly when it shows "[PASSED]"; Go is enabled again. The patterns are expanded first.
    void expectOutcome(const std::vector<const char*>& runLog,
                       const std::vector<const char*>& receptions,
                       const std::array<const char*, 4>& labels,
                       const std::vector<const char*>& endLines = {}) const;
    void expectLog(const QStringList& runLog, QStringList receptions,
                   const QStringList& endLines = {}) const;
    void expectSlots(const std::array<const char*, 4>& labels) const;

    // Replaces the catcher by one that answers each box with `answer` (by default it presses OK).
    void answerBoxesWith(ModalBoxCatcher::Answer answer);

    std::unique_ptr<ModalBoxCatcher> catcher = std::make_unique<ModalBoxCatcher>();
    const UdpSink heldPort;
    const std::array<std::uint16_t, 4> freePorts;
};
