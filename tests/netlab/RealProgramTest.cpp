// The real program on pc, as a user runs it, driven from inside its own event loop (tests/
// support/ProgramDriver.cpp).
#include "DrivenProgram.h"
#include "LabFixture.h"
#include "LabProgram.h"

namespace {

constexpr int ProgramTimeoutMs = 30000;
// Go, then longer than the program's stored 3000 ms timeout.
const QString Steps =
    QStringLiteral("text:Port2=40001;click:Go;wait:4500;label:Label1;label:Label2;click:Exit");

using RealProgram = LabFixture;

} // namespace

TEST_F(RealProgram, OnPcPassesTheForwardedDefaultPortOnly) {
    scene->startServer(HomeNetwork::Server, LabServerPort);
    scene->keep(scene->network.router.forward(5060, HomeNetwork::Pc.address));
    QProcessEnvironment environment = DrivenProgramEnvironment(Steps);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    LabProgram program(scene->network.host(HomeNetwork::Pc), HomeNetwork::Server.address,
                       environment);
    const LabProgram::Ended ended = program.waitForEnd(ProgramTimeoutMs);
    ASSERT_TRUE(ended.inTime) << ended.errors;
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.output, "Label1 [PASSED]\nLabel2 [FAILED]\n") << ended.errors;
}
