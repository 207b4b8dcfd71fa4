// The NAT check in the real program on an X display of its own (Xvfb), on pc behind the lab's
// router, as a user starts it from the log window's menu: its progress bar shows, and Cancel ends
// the check within a second, with nothing left bound and the log saying so.
#include "DrivenProgram.h"
#include "LabFixture.h"
#include "LabProgram.h"
#include "NatCheckMenu.h"
#include "NatServices.h"
#include "VirtualDisplay.h"

#include <gmock/gmock.h>

#include <sstream>

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::MatchesRegex;

constexpr int ProgramTimeoutMs = 60000;

// The check runs for minutes; after two seconds it measures with sockets open, then Cancel, and a
// second later nothing of it may remain.
QString cancelSteps() {
    return QStringLiteral("click:ViewLog;udp-sockets;menu:LogMemo=%1;wait:6000;"
                          "progress:NatCheckProgress;udp-sockets;click:NatCheckCancel;wait:1000;"
                          "udp-sockets;last-line:LogMemo;click:Exit")
        .arg(NatCheckMenu::actionText(5060));
}

using NatCheckProgram = LabFixture;

} // namespace

TEST_F(NatCheckProgram, CancelEndsTheCheckWithinASecondAndLeavesNothingBound) {
    const ServerProcess& stun = NatServices::startOwn(*scene);
    VirtualDisplay display;
    QProcessEnvironment environment = DrivenProgramEnvironment(cancelSteps());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    LabProgram program(scene->network.host(HomeNetwork::Pc), HomeNetwork::Server.address,
                       environment);
    const LabProgram::Ended ended = program.waitForEnd(ProgramTimeoutMs);
    ASSERT_TRUE(ended.inTime) << ended.errors;
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    std::vector<std::string> lines;
    std::istringstream output(ended.output);
    for (std::string line; std::getline(output, line);)
        lines.push_back(line);
    EXPECT_THAT(lines,
                ElementsAre("udp-sockets 0", MatchesRegex("NatCheckProgress [1-9][0-9]* of 1000"),
                            MatchesRegex("udp-sockets [1-9][0-9]*"), "udp-sockets 0",
                            EndsWith(" : The NAT check of UDP 5060 was cancelled.")))
        << ended.errors << stun.log();
}
