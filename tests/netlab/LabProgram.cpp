/*
 * Runs a program in a lab host's network namespace with a private /etc/hosts that maps localhost
 * to the lab's servers, and collects what it prints. The constructor writes the hosts file and
 * starts the program through unshare and sh. outputUntil() and waitForEnd() then gather standard
 * output into the same output_, so text read while waiting is still in the final result.
 */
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
    QStringLiteral("mount --bind \"$0\" /etc/hosts && LD_PRELOAD=\"$PT_DRIVER\" exec \"$@\"");

QString writeHostsFile(const QTemporaryDir& directory,
                       const std::vector<std::string>& serverAddresses) {
    if (!directory.isValid())
        throw std::runtime_error("no directory for the program's hosts file");
    const QString hosts = directory.filePath(QStringLiteral("hosts"));
    std::ofstream file(hosts.toStdString());
    for (const std::string& address : serverAddresses)
        file << address << " localhost\n";
    return hosts;
}

// The driver goes to the program alone, so the shell and mount before it run without it.
ChildProcess start(const NetNamespace& host, const QString& hosts, const QStringList& command,
                   QProcessEnvironment environment) {
    environment.insert(QStringLiteral("PT_DRIVER"),
                       environment.value(QStringLiteral("LD_PRELOAD")));
    environment.remove(QStringLiteral("LD_PRELOAD"));
    // The child inherits the network namespace of the thread that starts it, so the scope has to
    // be open around StartPiped().
    const NamespaceScope on(host);
    try {
        // Private propagation keeps the bind mount inside the new mount namespace, away from the
        // machine's own /etc/hosts. sh -c takes the first argument after the script as $0, here
        // the hosts file, and the rest as $@, the command.
        return StartPiped(CommandOf(QStringLiteral("unshare"),
                                    QStringList{"--mount", "--propagation", "private", "--", "sh",
                                                "-c", HostsThenProgram, hosts} +
                                        command),
                          environment);
    } catch (const std::system_error& error) {
        throw std::runtime_error(std::string("the program did not start: ") + error.what());
    }
}

} // namespace

LabProgram::LabProgram(const NetNamespace& host, const std::string& serverAddress,
                       QProcessEnvironment environment)
    : LabProgram(host, std::vector{serverAddress}, {QStringLiteral(PT_PORT_TESTER)},
                 std::move(environment)) {}

// directory_ is declared before program_, so it exists when the hosts file is written and is
// destroyed after program_.
LabProgram::LabProgram(const NetNamespace& host, const std::vector<std::string>& serverAddresses,
                       const QStringList& command, QProcessEnvironment environment)
    : program_(start(host, writeHostsFile(directory_, serverAddresses), command,
                     std::move(environment))) {}

QStringList LabProgram::logMessages(const QString& output) {
    QStringList messages;
    // Only the first separator is cut: "LogMemo| 12:00 : a : b" gives "a : b".
    for (const QString& line : output.split('\n'))
        if (line.startsWith(QStringLiteral("LogMemo| ")) && line.contains(QStringLiteral(" : ")))
            messages << line.section(QStringLiteral(" : "), 1);
    return messages;
}

LabProgram::Ended LabProgram::waitForEnd(int timeoutMs) {
    std::optional<ChildProcess::End> end = program_.waitFor(std::chrono::milliseconds(timeoutMs));
    const bool inTime = end.has_value();
    if (!inTime) {
        // unshare and sh each hand over by exec, so the kill hits the program itself; wait() then
        // supplies the exit code.
        program_.signal(SIGKILL);
        end = program_.wait();
    }
    output_ += program_.takeOutput();
    return {inTime, end->code, output_, program_.takeErrors()};
}

std::string LabProgram::outputUntil(const std::string& text, int timeoutMs) {
    // Output read earlier counts, so text already seen returns at once. The timeout starts anew
    // for each line and does not bound the whole wait.
    while (output_.find(text) == std::string::npos) {
        const auto line = program_.outputLine(std::chrono::milliseconds(timeoutMs));
        if (!line)
            break;
        output_ += *line + '\n';
    }
    return output_;
}
