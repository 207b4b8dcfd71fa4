// The real program on pc, as a user runs it, driven from inside its own event loop (tests/
// support/ProgramDriver.cpp). Its server host is the build-time `localhost`; pc's own hosts file
// names the lab's server so, as if the program had been built for it.
#include "DrivenProgram.h"
#include "LabFixture.h"

#include <QProcess>
#include <QTemporaryDir>

#include <fstream>

namespace {

constexpr int ProgramTimeoutMs = 30000;
// Go, then longer than the program's stored 3000 ms timeout.
const QString Steps =
    QStringLiteral("text:Port2=40001;click:Go;wait:4500;label:Label1;label:Label2;click:Exit");
// Mounts the hosts file for the program alone, then starts it with the driver in it (and only in
// it: not in the shell and mount before it).
const QString HostsThenProgram =
    QStringLiteral("mount --bind \"$0\" /etc/hosts && LD_PRELOAD=\"$PT_DRIVER\" exec \"$1\"");

using RealProgram = LabFixture;

} // namespace

TEST_F(RealProgram, OnPcPassesTheForwardedDefaultPortOnly) {
    scene->startServer(HomeNetwork::Server, LabServerPort);
    scene->keep(scene->network.router.forward(5060, HomeNetwork::Pc.address));
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString hosts = directory.filePath(QStringLiteral("hosts"));
    std::ofstream(hosts.toStdString()) << HomeNetwork::Server.address << " localhost\n";

    QProcessEnvironment environment = DrivenProgramEnvironment(Steps);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PT_DRIVER"),
                       environment.value(QStringLiteral("LD_PRELOAD")));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    QProcess program;
    program.setProcessEnvironment(environment);
    {
        const NamespaceScope onPc(scene->network.host(HomeNetwork::Pc));
        program.start(QStringLiteral("unshare"),
                      {"--mount", "--propagation", "private", "--", "sh", "-c", HostsThenProgram,
                       hosts, QStringLiteral(PT_PORT_TESTER)});
        ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
    }
    const bool finished = FinishedInTime(program, ProgramTimeoutMs);
    const std::string errors = program.readAllStandardError().toStdString();
    ASSERT_TRUE(finished) << errors;
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "Label1 [PASSED]\nLabel2 [FAILED]\n")
        << errors;
}
