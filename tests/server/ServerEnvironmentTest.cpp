#include "Descriptor.h"
#include "PingTraffic.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <thread>

// The real server in a hostile environment of its own process: a terminal nobody reads as its
// log, standard descriptors left closed, a stop signal in its first moments or in any thread.
namespace {

using namespace PingTraffic;

const std::vector<std::string> Unlimited{
    "--burst", "1000000", "--runs-per-minute", "60000", "--max-connections-per-source", "100000"};

// A pseudo-terminal: the server writes to its terminal side, and nobody ever reads the screen
// side, like a terminal window that is scrolled back or a detached `screen`.
class UnreadTerminal {
public:
    UnreadTerminal() {
        screen.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!screen || ::grantpt(screen.get()) != 0 || ::unlockpt(screen.get()) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot open a terminal");
        }
        terminal.reset(::open(::ptsname(screen.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!terminal) {
            throw std::system_error(errno, std::generic_category(), "cannot open a terminal");
        }
    }

    int descriptor() const { return terminal.get(); }

private:
    Descriptor screen;
    Descriptor terminal;
};

// Far more log lines than `logFd` holds, and nobody reads them.
void servesAndStopsWithAnUnreadLog(int logFd) {
    // Nothing is open at the stop: the log gets its flush limit (1 s) and the summary as long
    // again; the rest is the time a loaded machine takes to end a process.
    constexpr auto StopBound = 3000ms;
    ServerProcess server(Unlimited, logFd);
    for (int run = 0; run < 1000; ++run) {
        ASSERT_EQ(runTest(server.tcpPort(), {0}).end, TcpPeer::End::EndOfStream)
            << "run " << run << " was not served while the log was full";
    }
    EXPECT_EQ(server.stopWithin(StopBound), 0) << "the server hung writing to its log";
}

TEST(ServerEnvironment, ATerminalNobodyReadsNeitherStopsServingNorTheStop) {
    UnreadTerminal terminal;
    servesAndStopsWithAnUnreadLog(terminal.descriptor());
}

// A stream socket, as systemd gives for a log that goes to the journal.
TEST(ServerEnvironment, ALogSocketNobodyReadsNeitherStopsServingNorTheStop) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const Descriptor log(ends[0]);
    const Descriptor unread(ends[1]);
    const int small = 4096;
    ASSERT_EQ(::setsockopt(log.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    servesAndStopsWithAnUnreadLog(log.get());
}

// `port-test-server 2>&1 | head`: the log's reader has gone. Nothing is left to wait for, so the
// stop takes only the time a loaded machine takes to end a process.
TEST(ServerEnvironment, ALogReaderThatHasGoneHoldsUpNeitherServingNorTheStop) {
    constexpr auto StopBound = 1000ms;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Descriptor(fds[0]).reset();
    Descriptor writeEnd(fds[1]);
    ServerProcess server(Unlimited, writeEnd.get());
    writeEnd.reset();
    UdpSink sink;
    runTest(server.tcpPort(), {sink.port()});
    EXPECT_TRUE(pingedOnce(sink));
    EXPECT_EQ(server.stopWithin(StopBound), 0) << "the stop waited for a reader that has gone";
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

// A log that a parent opened to add to (`2>>server.log`) keeps what it held: the lines follow it.
TEST(ServerEnvironment, ALogFileOpenedToAppendToKeepsWhatItHeld) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("port-test-server-append-" + std::to_string(::getpid()) + ".log");
    const std::string before = "the lines of an earlier run\n";
    std::ofstream(path) << before;
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    {
        ServerProcess server(Unlimited, fd.get());
        runTest(server.tcpPort(), {0});
        EXPECT_EQ(server.stop(), 0);
    }
    fd.reset();
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    EXPECT_TRUE(text.starts_with(before)) << text;
    EXPECT_NE(text.find("stopped: requests=1"), std::string::npos) << text;
}

// For each thread of `pid`, by its id: whether it holds back both SIGINT and SIGTERM.
std::map<pid_t, bool> stopSignalsHeldBack(pid_t pid) {
    std::map<pid_t, bool> held;
    std::error_code error;
    const auto tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigBlk:")) {
                const auto mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
                const auto blocks = [mask](int signal) {
                    return ((mask >> (signal - 1)) & 1) != 0;
                };
                held[std::stoi(task.path().filename().string())] =
                    blocks(SIGINT) && blocks(SIGTERM);
            }
        }
    }
    return held;
}

// Only the first worker, the main thread, takes SIGINT and SIGTERM: any other thread would die
// of one that came while the stop lets go of the signal set, and the whole process with it.
TEST(ServerEnvironment, OnlyTheFirstWorkersThreadTakesStopSignals) {
    ServerProcess server({"--threads", "3", "--metrics", "127.0.0.1:0"});
    const pid_t firstWorker = server.pid();
    // It takes them once every other thread has started.
    const auto giveUp = std::chrono::steady_clock::now() + ArrivalTimeout;
    auto held = stopSignalsHeldBack(server.pid());
    while ((!held.contains(firstWorker) || held.at(firstWorker)) &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
        held = stopSignalsHeldBack(server.pid());
    }
    ASSERT_TRUE(held.contains(firstWorker));
    EXPECT_FALSE(held.at(firstWorker)) << "the first worker never takes them";
    EXPECT_GE(held.size(), 3U) << "fewer threads than workers: the test proves nothing";
    for (const auto& [thread, heldBack] : held) {
        EXPECT_TRUE(heldBack || thread == firstWorker) << "thread " << thread << " takes them";
    }
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
