// The tool on a home LAN behind a NAT router, the real test server on the lab's internet: the
// verdicts a user sees for the ways a home network is set up (HomeNetworkCases), each step one
// run of the tool and the slots it must show.
#include "HomeNetworkCases.h"

#include <QString>
#include <QStringList>

namespace {

const char* const ConnectionWarning = "Failed to connect to TCP server at Olvarix";

class HomeNetworkRun : public LabFixture, public testing::WithParamInterface<HomeNetworkCase> {
protected:
    void SetUp() override {
        LabFixture::SetUp();
        if (IsSkipped())
            return;
        const HomeNetworkCase& row = GetParam();
        seatToolOn(row.seat, startService(*scene, row.service), LabServerPort);
    }

    void run(const HomeNetworkStep& step) {
        const qsizetype boxesBefore = warnings().size();
        setPortTexts({QString::number(SlotPorts[0]), QString::number(SlotPorts[1]),
                      QString::number(SlotPorts[2]), QString::number(SlotPorts[3])});
        runToTimeout();
        EXPECT_EQ(warnings().mid(boxesBefore),
                  step.connects ? QStringList() : QStringList{ConnectionWarning});
        expectLog(runLog(step.connects), receptions(step.labels),
                  step.connects ? noPingLines(step.labels) : QStringList());
        expectSlots(step.labels);
    }

    static QStringList runLog(bool connects) {
        QStringList lines{QStringLiteral("Connecting to server...")};
        if (!connects)
            return lines;
        lines << QStringLiteral("Connected to Server.");
        for (const std::uint16_t port : SlotPorts)
            lines << QStringLiteral("Sent request for PING on port %1 to server").arg(port);
        return lines;
    }

    // The timeout's line for the requested ports that got no ping: "5060", "5060 and 40001",
    // "5060, 40001 and 40002".
    static QStringList noPingLines(const std::array<const char*, 4>& labels) {
        QStringList ports;
        for (std::size_t slot = 0; slot < labels.size(); ++slot)
            if (labels[slot] != PassedLabel)
                ports << QString::number(SlotPorts[slot]);
        if (ports.isEmpty())
            return {};
        const QString last = ports.takeLast();
        return {QStringLiteral("No PING message came from server for UDP %1.")
                    .arg(ports.isEmpty() ? last : ports.join(", ") + " and " + last)};
    }

    static QStringList receptions(const std::array<const char*, 4>& labels) {
        QStringList lines;
        for (std::size_t slot = 0; slot < labels.size(); ++slot)
            if (labels[slot] == PassedLabel)
                lines << QStringLiteral("Received a PING message on port %1 from server.")
                             .arg(SlotPorts[slot]);
        return lines;
    }
};

} // namespace

TEST_P(HomeNetworkRun, ShowsTheVerdictOfTheNetwork) {
    runSteps(*scene, GetParam(), [this](const HomeNetworkStep& step) { run(step); });
}

INSTANTIATE_TEST_SUITE_P(Cases, HomeNetworkRun, testing::ValuesIn(homeNetworkCases()), caseName);
