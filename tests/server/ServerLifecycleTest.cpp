#include "Descriptor.h"
#include "LoopbackPorts.h"
#include "PingTraffic.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

using namespace PingTraffic;

const std::vector<std::string> Unlimited{
    "--burst", "1000000", "--runs-per-minute", "60000", "--max-connections-per-source", "100000"};

struct SignalCase {
    const char* name;
    int signal;
};

TEST(ServerLifecycle, StopsAcceptingAndExitsZeroOnASignalUnderLoad) {
    for (const auto& c : {SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT}}) {
        SCOPED_TRACE(c.name);
        auto flags = Unlimited;
        // Long, so the connection held across the signal outlasts any wait for the refusal.
        flags.insert(flags.end(), {"--read-deadline-ms", "20000"});
        ServerProcess server(flags);
        const auto port = server.tcpPort();
        std::atomic<int> runs{0};
        std::vector<std::jthread> clients;
        for (int i = 0; i < 4; ++i) {
            clients.emplace_back([port, &runs] {
                UdpSink sink;
                const std::vector<std::int32_t> ports(4, sink.port());
                // Bounded: the server is stopped long before this ends.
                for (int run = 0; run < 5000; ++run) {
                    try {
                        TcpPeer peer(port);
                        peer.send(requestsFor(ports));
                        peer.finish();
                        peer.readToEnd(ArrivalTimeout);
                        ++runs;
                    } catch (const std::system_error&) {
                        return; // refused: the server has stopped listening
                    }
                }
            });
        }
        // Admitted before the signal and kept open, so the server is still running after it.
        TcpPeer holder(port);
        while (runs < 50) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(::kill(server.pid(), c.signal), 0);
        ASSERT_TRUE(refusesConnectionsSoon(port)) << "still accepting after the signal";
        EXPECT_EQ(holder.readToEnd(0ms).end, TcpPeer::End::StillOpen)
            << "the server ended before the refusal was seen: the check proves nothing";
        holder.finish();
        EXPECT_EQ(server.stop(c.signal), 0);
        clients.clear();
        EXPECT_NE(server.log().find("stopped: requests="), std::string::npos);
    }
}

TEST(ServerLifecycle, WithNothingOpenASignalEndsItAtOnceWhateverTheReadDeadline) {
    // A deadline far beyond the bound, so a stop that waited for one would show.
    constexpr auto StopBound = 1000ms; // the time a loaded machine takes to end a process
    ServerProcess server({"--read-deadline-ms", "60000"});
    UdpSink sink;
    {
        // Silent for a while first, so the server has to wait for its bytes.
        TcpPeer peer(server.tcpPort());
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(peer.send(requestsFor({sink.port()})));
        peer.finish();
        EXPECT_EQ(peer.readToEnd(ArrivalTimeout).end, TcpPeer::End::EndOfStream);
    }
    EXPECT_TRUE(pingedOnce(sink));
    EXPECT_EQ(server.stopWithin(StopBound), 0) << "the stop waited with no connection open";
}

TEST(ServerLifecycle, RepeatSendsEachPingSeveralTimes) {
    auto flags = Unlimited;
    flags.insert(flags.end(), {"--repeat", "3", "--repeat-gap-ms", "20"});
    ServerProcess server(flags);
    UdpSink sink;
    runTest(server.tcpPort(), {sink.port()});
    const auto arrived = sink.receive(3, ArrivalTimeout);
    ASSERT_EQ(arrived.size(), 3u);
    for (const auto& datagram : arrived) {
        EXPECT_EQ(datagram, PingDatagram);
    }
    EXPECT_TRUE(staysSilent(sink));
    EXPECT_NE(server.log().find("requests=1 invalid=0 datagrams=3"), std::string::npos);
}

TEST(ServerLifecycle, AStopEndsPendingRepeatsByTheReadDeadline) {
    constexpr auto Deadline = 1000ms;
    // The repeats would go on for 15 s; the stop may take no longer than the read deadline, plus
    // the time a loaded machine takes to end a process.
    constexpr auto StopBound = Deadline + 1000ms;
    ServerProcess server({"--repeat", "6", "--repeat-gap-ms", "3000", "--read-deadline-ms",
                          std::to_string(Deadline.count())});
    UdpSink first, second;
    EXPECT_EQ(runTest(server.tcpPort(), {first.port()}).end, TcpPeer::End::EndOfStream);
    EXPECT_EQ(first.receive(1, ArrivalTimeout).size(), 1u);
    EXPECT_EQ(runTest(server.tcpPort(), {second.port()}).end, TcpPeer::End::EndOfStream);
    EXPECT_EQ(second.receive(1, ArrivalTimeout).size(), 1u);

    EXPECT_EQ(server.stopWithin(StopBound), 0) << "pending repeats held up the stop";
    EXPECT_TRUE(first.drain().empty());
    const std::string log = server.log();
    std::size_t cut = 0;
    for (auto at = log.find("requests=1 invalid=0 datagrams=1 "); at != std::string::npos;
         at = log.find("requests=1 invalid=0 datagrams=1 ", at + 1)) {
        ++cut;
    }
    EXPECT_EQ(cut, 2u) << "repeats due after the stop were sent: " << log;
}

TEST(ServerLifecycle, ALogNobodyReadsNeitherStopsServingNorTheStop) {
    constexpr auto Deadline = 1000ms;
    // No connection is open at the stop; the log gets the writer's flush limit (1 s) and the
    // summary as long again; the rest is the time a loaded machine takes to end a process.
    constexpr auto StopBound = 2 * 1000ms + 1000ms;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const Descriptor readEnd(fds[0]);
    Descriptor writeEnd(fds[1]);
    // One page: a few dozen log lines fill it.
    ASSERT_GT(::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096), 0);
    auto flags = Unlimited;
    flags.insert(flags.end(), {"--read-deadline-ms", std::to_string(Deadline.count())});
    ServerProcess server(flags, writeEnd.get());
    writeEnd.reset();

    // Far more log lines than the pipe holds, from several clients at once.
    std::atomic<int> unserved{0};
    std::vector<std::jthread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&server, &unserved] {
            for (int run = 0; run < 150 && unserved == 0; ++run) {
                if (runTest(server.tcpPort(), {0}).end != TcpPeer::End::EndOfStream) {
                    ++unserved;
                }
            }
        });
    }
    clients.clear();
    EXPECT_EQ(unserved, 0) << "connections stopped being served once the log filled";
    UdpSink sink;
    runTest(server.tcpPort(), {sink.port()});
    EXPECT_TRUE(pingedOnce(sink)) << "a client was not served while the log was stuck";

    EXPECT_EQ(server.stopWithin(StopBound), 0) << "a stuck log kept the server from stopping";
}

// A datagram socket standing in for systemd's notification socket; NOTIFY_SOCKET names it while
// it lives, so the servers started meanwhile report to it. Its name is a path, or an abstract one
// (NOTIFY_SOCKET starts with '@'), as a manager in a container or a user's manager may give.
class NotifySocket {
public:
    enum class Name { Path, Abstract };

    explicit NotifySocket(Name kind = Name::Path)
        : path((std::filesystem::temp_directory_path() /
                ("port-test-server-notify-" + std::to_string(::getpid())))
                   .string()) {
        fd.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        address.sun_family = AF_UNIX;
        const bool abstract = kind == Name::Abstract;
        // An abstract name is the bytes after a leading zero, exactly as long as it is given.
        path.copy(address.sun_path + (abstract ? 1 : 0), sizeof address.sun_path - 2);
        length = static_cast<socklen_t>(abstract ? offsetof(sockaddr_un, sun_path) + 1 + path.size()
                                                 : sizeof address);
        std::filesystem::remove(path);
        if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            throw std::system_error(errno, std::generic_category(), "notify socket " + path);
        }
        ::setenv("NOTIFY_SOCKET", ((abstract ? "@" : "") + path).c_str(), 1);
    }
    ~NotifySocket() {
        ::unsetenv("NOTIFY_SOCKET");
        fd.reset();
        std::filesystem::remove(path);
    }

    // The next message, or empty when none comes within `timeout`.
    std::string receive(std::chrono::milliseconds timeout) {
        pollfd ready{fd.get(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
            return {};
        }
        char message[512];
        const ssize_t size = ::recv(fd.get(), message, sizeof message, 0);
        return size > 0 ? std::string(message, static_cast<std::size_t>(size)) : std::string{};
    }

    // Fills its queue, as a service manager that is busy or has stopped reading leaves it.
    void fillUp() const {
        const Descriptor sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        for (int i = 0; i < 100000; ++i) {
            if (::sendto(sender.get(), "X=1", 3, MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr*>(&address), length) != 3) {
                break;
            }
        }
    }

private:
    std::string path;
    sockaddr_un address{};
    socklen_t length = 0;
    Descriptor fd;
};

// A signal repeated while the server stops (a second `kill`, an impatient operator) changes
// nothing: the stop stays a clean exit. Signals follow the first one every 0.1 ms until the
// server has exited, so every part of the stop gets some; the server's STOPPING=1 shows that the
// stop was under way while they came. The log is a pipe nobody reads, so the last part, where
// the log writer waits for its reader (1 s), is long too.
TEST(ServerLifecycle, ASignalRepeatedWhileItStopsStillEndsItWithExitCodeZero) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const Descriptor readEnd(fds[0]);
    Descriptor writeEnd(fds[1]);
    ASSERT_GT(::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096), 0);
    NotifySocket notifications;
    ServerProcess server(Unlimited, writeEnd.get());
    writeEnd.reset();
    ASSERT_EQ(notifications.receive(ArrivalTimeout), "READY=1");
    // A few dozen log lines fill the pipe.
    for (int run = 0; run < 100; ++run) {
        runTest(server.tcpPort(), {0});
    }
    bool stopping = false;
    int signalsWhileStopping = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < giveUp) {
        // WNOWAIT leaves an exited server a zombie, so its pid is not handed on meanwhile.
        siginfo_t exited{};
        ASSERT_EQ(
            ::waitid(P_PID, static_cast<id_t>(server.pid()), &exited, WEXITED | WNOHANG | WNOWAIT),
            0);
        if (exited.si_pid != 0) {
            break;
        }
        stopping = stopping || notifications.receive(0ms) == "STOPPING=1";
        ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
        signalsWhileStopping += stopping ? 1 : 0;
        std::this_thread::sleep_for(100us); // a storm, but one that leaves the server time to stop
    }
    EXPECT_GT(signalsWhileStopping, 0)
        << "no signal came while it stopped: the test proves nothing";
    EXPECT_EQ(server.stopWithin(3000ms), 0) << "a repeated signal ended the server";
}

TEST(ServerLifecycle, TellsTheServiceManagerItIsReadyOnceEveryAddressIsBoundAndWhenItStops) {
    // Started before NOTIFY_SOCKET is set: it holds an address, and reports nothing.
    const ServerProcess holder;
    for (const auto name : {NotifySocket::Name::Abstract, NotifySocket::Name::Path}) {
        SCOPED_TRACE(name == NotifySocket::Name::Path ? "a path" : "an abstract name");
        NotifySocket notifications(name);
        ServerProcess server({"--listen", "[::1]:0"});
        // The server has printed both listening lines by now; READY=1 comes after them.
        EXPECT_EQ(notifications.receive(ArrivalTimeout), "READY=1");
        EXPECT_EQ(notifications.receive(SilenceWindow), "") << "more than one notification";
        ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
        EXPECT_EQ(notifications.receive(ArrivalTimeout), "STOPPING=1");
        EXPECT_EQ(server.stop(), 0);
    }
    NotifySocket notifications;
    // A server that cannot bind its second address never says it is ready.
    const auto outcome = ServerProcess::runToExit(
        {"--listen", "127.0.0.1:0", "--listen", "127.0.0.1:" + std::to_string(holder.tcpPort())});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(notifications.receive(SilenceWindow), "") << "ready before every address was bound";
}

TEST(ServerLifecycle, AServiceManagerThatStopsReadingHoldsUpNeitherServingNorTheStop) {
    constexpr auto StopBound = 1000ms; // nothing is open: the time a loaded machine takes
    NotifySocket notifications;
    notifications.fillUp();
    ServerProcess server;
    UdpSink sink;
    runTest(server.tcpPort(), {sink.port()});
    EXPECT_TRUE(pingedOnce(sink)) << "not served while the notification queue was full";
    EXPECT_EQ(server.stopWithin(StopBound), 0) << "the stop waited for the service manager";
}

TEST(ServerLifecycle, LogsOneLinePerConnectionUnlessQuiet) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "logging");
        ServerProcess server(quiet ? std::vector<std::string>{"--quiet"}
                                   : std::vector<std::string>{});
        UdpSink sink;
        TcpPeer peer(server.tcpPort());
        peer.send(requestsFor({sink.port(), 0}));
        peer.send(std::span(PingDatagram).first(2));
        peer.finish();
        peer.readToEnd(ArrivalTimeout);
        EXPECT_TRUE(pingedOnce(sink));
        EXPECT_EQ(server.stop(), 0);
        const std::string log = server.log();
        const std::string line =
            "requests=2 invalid=1 datagrams=1 send-errors=0 dropped-bytes=2 closed: end of stream";
        EXPECT_EQ(log.find(line) != std::string::npos, !quiet) << log;
        EXPECT_EQ(log.empty(), quiet) << log;
    }
}

TEST(ServerLifecycle, ServesIPv6PeersAndIPv4PeersOfADualStackListener) {
    ServerProcess server({"--listen", "[::1]:0", "--listen", "[::]:0"});
    ASSERT_EQ(server.listeningAddresses().size(), 3u);
    const auto portOf = [&server](std::size_t i) {
        const auto& address = server.listeningAddresses()[i];
        EXPECT_EQ(address.front() == '[', i > 0) << address;
        return static_cast<std::uint16_t>(std::stoul(address.substr(address.rfind(':') + 1)));
    };
    // A port from outside the system's own range, which it may hand to an IPv4 socket elsewhere
    // while it is free on ::1.
    UdpSink v6Sink("::1", FreeUdpPort());
    UdpSink v4Sink("127.0.0.1", v6Sink.port());
    {
        TcpPeer peer(portOf(1), "::1", "::1");
        peer.send(requestsFor({v6Sink.port()}));
        peer.finish();
        EXPECT_TRUE(peer.readToEnd(ArrivalTimeout).bytes.empty());
    }
    EXPECT_TRUE(pingedOnce(v6Sink));
    EXPECT_TRUE(staysSilent(v4Sink));
    {
        TcpPeer peer(portOf(2), "127.0.0.1", "127.0.0.1");
        peer.send(requestsFor({v4Sink.port()}));
        peer.finish();
        EXPECT_TRUE(peer.readToEnd(ArrivalTimeout).bytes.empty());
    }
    EXPECT_TRUE(pingedOnce(v4Sink));
    EXPECT_TRUE(staysSilent(v6Sink));
}

struct ExitCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;
    std::string log;
};

TEST(ServerLifecycle, CommandLineProblemsGiveAClearMessageAndANonZeroExit) {
    ServerProcess holder;
    const std::string taken = "127.0.0.1:" + std::to_string(holder.tcpPort());
    const ExitCase cases[] = {
        {"help", {"--help"}, 0, "Usage: port-test-server [OPTIONS]", ""},
        {"version", {"--version"}, 0, "port-test-server 1.", ""},
        {"unknown flag",
         {"--frobnicate"},
         2,
         "",
         "port-test-server: unknown option '--frobnicate'\nTry 'port-test-server --help'.\n"},
        {"bad value",
         {"--repeat", "0"},
         2,
         "",
         "port-test-server: invalid value '0' for --repeat\n"},
        {"missing configuration file",
         {"--config", "/nonexistent/port-test-server.conf"},
         2,
         "",
         "port-test-server: cannot read the configuration file "
         "/nonexistent/port-test-server.conf: No such file or directory\n"},
        {"port in use",
         {"--listen", "127.0.0.1:0", "--listen", taken},
         1,
         "",
         "port-test-server: cannot listen on " + taken + ": Address already in use\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = ServerProcess::runToExit(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_TRUE(outcome.output.starts_with(c.output)) << outcome.output;
        EXPECT_TRUE(outcome.log.starts_with(c.log)) << outcome.log;
        EXPECT_EQ(outcome.log.empty(), c.log.empty()) << outcome.log;
        EXPECT_EQ(outcome.output.find("listening on"), std::string::npos) << outcome.output;
    }
}

} // namespace
