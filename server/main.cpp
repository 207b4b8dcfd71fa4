#include "Server.h"
#include "ServerOptions.h"
#include "SteadyClock.h"
#include "StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <iostream>

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

// A parent may leave standard input, output or error closed; the first files the server opens (an
// eventfd, a socket) would then take those numbers, and its output and log lines would go into
// them. /dev/null takes them first.
void openMissingStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free number: this one.
            ::open("/dev/null", O_RDWR);
        }
    }
}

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
    openMissingStandardDescriptors();
    // SIGINT and SIGTERM wait, held back, until the server's first worker takes them, so a stop
    // asked for in the first moments of start-up is a clean stop, not death by signal.
    const StopSignals heldBack;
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
