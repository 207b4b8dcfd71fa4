#include "PingTraffic.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

// The real server in a hostile environment of its own process: a terminal nobody reads as its
// log, standard descriptors left closed, a stop signal in its first moments.
namespace {

using namespace PingTraffic;

const std::vector<std::string> Unlimited{
    "--burst", "1000000", "--runs-per-minute", "60000", "--max-connections-per-source", "100000"};

// A pseudo-terminal: the server writes to its terminal side, and nobody ever reads the screen
// side, like a terminal window that is scrolled back or a detached `screen`.
class UnreadTerminal {
public:
    UnreadTerminal() {
        screen = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (screen < 0 || ::grantpt(screen) != 0 || ::unlockpt(screen) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot open a terminal");
        }
        terminal = ::open(::ptsname(screen), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0) {
            throw std::system_error(errno, std::generic_category(), "cannot open a terminal");
        }
    }
    ~UnreadTerminal() {
        ::close(terminal);
        ::close(screen);
    }

    int descriptor() const { return terminal; }

private:
    int screen = -1;
    int terminal = -1;
};

TEST(ServerEnvironment, ATerminalNobodyReadsNeitherStopsServingNorTheStop) {
    // Nothing is open at the stop: the log gets its flush limit (1 s) and the summary as long
    // again; the rest is the time a loaded machine takes to end a process.
    constexpr auto StopBound = 3000ms;
    UnreadTerminal terminal;
    ServerProcess server(Unlimited, terminal.descriptor());
    // Far more log lines than the terminal holds.
    for (int run = 0; run < 1000; ++run) {
        ASSERT_EQ(runTest(server.tcpPort(), {0}).end, TcpPeer::End::EndOfStream)
            << "run " << run << " was not served while the terminal was full";
    }
    EXPECT_EQ(server.stopWithin(StopBound), 0) << "the server hung writing to the terminal";
}

std::string targetOf(pid_t pid, int fd) {
    std::error_code error;
    const auto path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return std::filesystem::read_symlink(path, error).string();
}

// A parent that closed them leaves the numbers free, and the server's first files (an eventfd, a
// socket) would take them: log lines would go into its own event loop.
TEST(ServerEnvironment, StartedWithStandardInputAndErrorClosedItKeepsThemOffItsOwnFiles) {
    ServerProcess server(Unlimited, ServerProcess::Start{.inputAndErrorClosed = true});
    EXPECT_EQ(targetOf(server.pid(), STDIN_FILENO), "/dev/null");
    EXPECT_EQ(targetOf(server.pid(), STDERR_FILENO), "/dev/null");
    UdpSink sink;
    runTest(server.tcpPort(), {sink.port()});
    EXPECT_TRUE(pingedOnce(sink));
    EXPECT_EQ(server.stop(), 0);
}

TEST(ServerEnvironment, AStopSignalInTheFirstMomentsOfStartUpIsACleanStop) {
    constexpr auto StopBound = 2000ms; // nothing is open: the time a loaded machine takes
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ServerProcess server({}, ServerProcess::Start{.pendingSignal = signal});
        // Signal 0 sends nothing: the server stops on the signal it started with, or not at all.
        EXPECT_EQ(server.stopWithin(StopBound, 0), 0);
        EXPECT_NE(server.log().find("stopped: requests=0"), std::string::npos) << server.log();
    }
}

} // namespace
