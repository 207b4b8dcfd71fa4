#include "LabProgram.h"

#include "DrivenProgram.h"
#include "NamespaceScope.h"

#include <fstream>
#include <stdexcept>

namespace {

// Mounts the hosts file for the program alone, then starts it with the driver in it (and only in
// it: not in the shell and mount before it).
const QString HostsThenProgram =
    QStringLiteral("mount --bind \"$0\" /etc/hosts && LD_PRELOAD=\"$PT_DRIVER\" exec \"$1\"");

} // namespace

LabProgram::LabProgram(const NetNamespace& host, const std::string& serverAddress,
                       QProcessEnvironment environment) {
    const QString hosts = directory_.filePath(QStringLiteral("hosts"));
    std::ofstream(hosts.toStdString()) << serverAddress << " localhost\n";
    environment.insert(QStringLiteral("PT_DRIVER"),
                       environment.value(QStringLiteral("LD_PRELOAD")));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    program_.setProcessEnvironment(environment);
    const NamespaceScope on(host);
    program_.start(QStringLiteral("unshare"),
                   {"--mount", "--propagation", "private", "--", "sh", "-c", HostsThenProgram,
                    hosts, QStringLiteral(PT_PORT_TESTER)});
    if (!program_.waitForStarted())
        throw std::runtime_error("the program did not start: " +
                                 program_.errorString().toStdString());
}

LabProgram::Ended LabProgram::waitForEnd(int timeoutMs) {
    const bool inTime = FinishedInTime(program_, timeoutMs);
    output_ += program_.readAllStandardOutput().toStdString();
    return {inTime, program_.exitCode(), output_, program_.readAllStandardError().toStdString()};
}

std::string LabProgram::outputUntil(const std::string& text, int timeoutMs) {
    while (output_.find(text) == std::string::npos && program_.waitForReadyRead(timeoutMs))
        output_ += program_.readAllStandardOutput().toStdString();
    return output_;
}
