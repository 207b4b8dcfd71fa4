/*
 * Builds command lines for port-test, runs each to its end within a time limit, and gives back its
 * exit code and texts. The variants wrap the same command: a server option in front of the
 * arguments, strace in front of the program, or an output that nobody reads. Each result goes
 * through one check that fails the calling test on a sanitizer's report. The functions at the end
 * write ports as arguments and take printed text apart.
 */
#include "PortTestProgram.h"

#include "ProgramRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

// A test waits at most a few timeouts and one refusal's wait; sanitizer builds are slower.
constexpr std::chrono::seconds RunLimit{60};

} // namespace

namespace {

std::vector<std::string> commandOf(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{PORT_TEST_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::vector<std::string> againstServer(std::uint16_t serverPort,
                                       std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--server", "127.0.0.1:" + std::to_string(serverPort)});
    return arguments;
}

// strace's own output goes nowhere; the program's exit code is strace's. LeakSanitizer cannot stop
// the threads of a traced process, so a sanitizer build's leak check is off for the traced run.
std::vector<std::string> heldAtSends(std::chrono::milliseconds hold) {
    // Null when the variable is not set. Options already there are kept, and the leak setting goes
    // last so that it overrides an earlier one.
    const char* const sanitizer = std::getenv("ASAN_OPTIONS");
    // The delay is given to strace in microseconds: 50 ms becomes 50000.
    const std::string microseconds =
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(hold).count());
    return {
        "strace", "-qq",
        "-o",     "/dev/null",
        "-E",     std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0",
        "-e",     "trace=sendto,sendmsg",
        "-e",     "inject=sendto,sendmsg:delay_enter=" + microseconds};
}

PortTestRun checked(const ProgramRun& ran) {
    EXPECT_THAT(ran.errors, ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_THAT(ran.errors, ::testing::Not(::testing::HasSubstr("runtime error:")));
    return {ran.exitCode, ran.output, ran.errors};
}

} // namespace

std::string PortTestRun::path() {
    return PORT_TEST_PATH;
}

PortTestRun PortTestRun::run(const std::vector<std::string>& arguments) {
    return checked(ProgramRun::run(commandOf(arguments), {}, RunLimit));
}

PortTestRun PortTestRun::against(std::uint16_t serverPort, std::vector<std::string> arguments) {
    return run(againstServer(serverPort, std::move(arguments)));
}

PortTestRun PortTestRun::againstWithSendsHeld(std::uint16_t serverPort,
                                              std::vector<std::string> arguments,
                                              std::chrono::milliseconds hold) {
    std::vector<std::string> command = heldAtSends(hold);
    // strace takes what follows its own options as the command to trace, so the program goes last.
    const auto program = commandOf(againstServer(serverPort, std::move(arguments)));
    command.insert(command.end(), program.begin(), program.end());
    return checked(ProgramRun::run(command, {}, RunLimit));
}

PortTestRun PortTestRun::againstWithoutReader(std::uint16_t serverPort,
                                              std::vector<std::string> arguments) {
    return checked(ProgramRun::runWithoutReader(
        commandOf(againstServer(serverPort, std::move(arguments))), RunLimit));
}

std::string argumentOf(std::uint16_t port) {
    return std::to_string(port);
}

// Needs at least one port, and ports that follow each other, as only the first and last are read:
// 5060, 5061, 5062 give "5060-5062".
std::string rangeOf(const std::vector<std::uint16_t>& ports) {
    return argumentOf(ports.front()) + "-" + argumentOf(ports.back());
}

std::size_t occurrencesOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Goes on one character after the start of a match, so overlapping ones count too: "aa" stands
    // twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line feed adds no empty line: "a\nb\n" and "a\nb" both give two lines.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}
