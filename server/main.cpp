#include "Server.h"
#include "ServerOptions.h"
#include "SteadyClock.h"

#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

int runServer(const ServerOptions& options) {
    const SteadyClock clock;
    Server server(options, clock, std::cout, STDERR_FILENO);
    if (const auto failure = server.listen()) {
        std::cerr << "port-test-server: " << *failure << std::endl;
        return ExitFailure;
    }
    server.run();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A log reader that goes away must not kill the server: writes to it fail instead.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const CommandLine commandLine = parseCommandLine({argv + 1, argv + argc});
        if (commandLine.error) {
            std::cerr << "port-test-server: " << *commandLine.error << "\n"
                      << "Try 'port-test-server --help'." << std::endl;
            return ExitUsage;
        }
        switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
            std::cout << usageText();
            return 0;
        case CommandLine::Action::ShowVersion:
            std::cout << "port-test-server " << PORT_TEST_SERVER_VERSION << std::endl;
            return 0;
        case CommandLine::Action::Run:
            break;
        }
        return runServer(commandLine.options);
    } catch (const std::exception& error) {
        std::cerr << "port-test-server: " << error.what() << std::endl;
        return ExitFailure;
    }
}
