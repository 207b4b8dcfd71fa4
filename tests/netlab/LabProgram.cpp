#include "LabProgram.h"

#include "DrivenProgram.h"
#include "HomeNetwork.h"
#include "NamespaceScope.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Mounts the hosts file for the program alone, then starts it with the driver in it (and only in
// it: not in the shell and mount before it).
const QString HostsThenProgram =
    QStringLiteral("mount --bind \"$0\" /etc/hosts && LD_PRELOAD=\"$PT_DRIVER\" exec \"$1\"");

} // namespace

void startLabProgram(QProcess& program, const NetNamespace& host, const QString& steps,
                     const QTemporaryDir& directory) {
    const QString hosts = directory.filePath(QStringLiteral("hosts"));
    std::ofstream(hosts.toStdString()) << HomeNetwork::Server.address << " localhost\n";
    QProcessEnvironment environment = DrivenProgramEnvironment(steps);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PT_DRIVER"),
                       environment.value(QStringLiteral("LD_PRELOAD")));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    program.setProcessEnvironment(environment);
    const NamespaceScope on(host);
    program.start(QStringLiteral("unshare"),
                  {"--mount", "--propagation", "private", "--", "sh", "-c", HostsThenProgram, hosts,
                   QStringLiteral(PT_PORT_TESTER)});
    EXPECT_TRUE(program.waitForStarted()) << program.errorString().toStdString();
}
