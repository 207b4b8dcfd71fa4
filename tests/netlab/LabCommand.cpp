/*
 * Runs a program to its end and judges it by its exit code alone: RunLabCommand turns a nonzero
 * code into an exception, TryLabCommand into false.
 */
#include "LabCommand.h"

#include "ProgramRun.h"

#include <stdexcept>

namespace {

// For messages only: arguments are joined by single spaces without quoting, so {"ip", "netns",
// "list"} reads "ip netns list".
std::string commandLine(const std::vector<std::string>& command) {
    std::string line;
    for (const auto& argument : command)
        line += (line.empty() ? "" : " ") + argument;
    return line;
}

} // namespace

std::string RunLabCommand(const std::vector<std::string>& command, const std::string& input) {
    const ProgramRun run = ProgramRun::run(command, input);
    if (run.exitCode != 0)
        throw std::runtime_error(commandLine(command) + " failed (exit code " +
                                 std::to_string(run.exitCode) + "): " + run.errors + run.output);
    return run.output;
}

bool TryLabCommand(const std::vector<std::string>& command) {
    try {
        return ProgramRun::run(command).exitCode == 0;
    } catch (const std::exception&) {
        // A program that could not be run counts as a failure too.
        return false;
    }
}
