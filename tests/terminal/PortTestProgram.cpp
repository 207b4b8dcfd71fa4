#include "PortTestProgram.h"

#include "ProgramRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

PortTestRun checked(const ProgramRun& ran) {
    EXPECT_THAT(ran.errors, ::testing::Not(::testing::HasSubstr("Sanitizer")));
    EXPECT_THAT(ran.errors, ::testing::Not(::testing::HasSubstr("runtime error:")));
    return {ran.exitCode, ran.output, ran.errors};
}

} // namespace

PortTestRun PortTestRun::run(const std::vector<std::string>& arguments) {
    return checked(ProgramRun::run(commandOf(arguments), {}, RunLimit));
}

PortTestRun PortTestRun::against(std::uint16_t serverPort, std::vector<std::string> arguments) {
    return run(againstServer(serverPort, std::move(arguments)));
}

PortTestRun PortTestRun::againstWithoutReader(std::uint16_t serverPort,
                                              std::vector<std::string> arguments) {
    return checked(ProgramRun::runWithoutReader(
        commandOf(againstServer(serverPort, std::move(arguments))), RunLimit));
}

std::string argumentOf(std::uint16_t port) {
    return std::to_string(port);
}

std::string rangeOf(const std::vector<std::uint16_t>& ports) {
    return argumentOf(ports.front()) + "-" + argumentOf(ports.back());
}

std::size_t occurrencesOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}
