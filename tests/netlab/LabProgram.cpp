#include "LabProgram.h"

#include "ChildProcessFromQt.h"
#include "NamespaceScope.h"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace {

// Mounts the hosts file for the program alone, then starts it with the driver in it (and only in
// it: not in the shell and mount before it).
const QString HostsThenProgram =
    QStringLiteral("mount --bind \"$0\" /etc/hosts && LD_PRELOAD=\"$PT_DRIVER\" exec \"$1\"");

QString writeHostsFile(const QTemporaryDir& directory, const std::string& serverAddress) {
    if (!directory.isValid())
        throw std::runtime_error("no directory for the program's hosts file");
    const QString hosts = directory.filePath(QStringLiteral("hosts"));
    std::ofstream(hosts.toStdString()) << serverAddress << " localhost\n";
    return hosts;
}

// The driver goes to the program alone, so the shell and mount before it run without it.
ChildProcess start(const NetNamespace& host, const QString& hosts,
                   QProcessEnvironment environment) {
    environment.insert(QStringLiteral("PT_DRIVER"),
                       environment.value(QStringLiteral("LD_PRELOAD")));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    const NamespaceScope on(host);
    try {
        return StartPiped(CommandOf(QStringLiteral("unshare"),
                                    {"--mount", "--propagation", "private", "--", "sh", "-c",
                                     HostsThenProgram, hosts, QStringLiteral(PT_PORT_TESTER)}),
                          environment);
    } catch (const std::system_error& error) {
        throw std::runtime_error(std::string("the program did not start: ") + error.what());
    }
}

} // namespace

LabProgram::LabProgram(const NetNamespace& host, const std::string& serverAddress,
                       QProcessEnvironment environment)
    : program_(start(host, writeHostsFile(directory_, serverAddress), std::move(environment))) {}

LabProgram::Ended LabProgram::waitForEnd(int timeoutMs) {
    std::optional<ChildProcess::End> end = program_.waitFor(std::chrono::milliseconds(timeoutMs));
    const bool inTime = end.has_value();
    if (!inTime) {
        program_.signal(SIGKILL);
        end = program_.wait();
    }
    output_ += program_.takeOutput();
    return {inTime, end->code, output_, program_.takeErrors()};
}

std::string LabProgram::outputUntil(const std::string& text, int timeoutMs) {
    while (output_.find(text) == std::string::npos) {
        const auto line = program_.outputLine(std::chrono::milliseconds(timeoutMs));
        if (!line)
            break;
        output_ += *line + '\n';
    }
    return output_;
}
