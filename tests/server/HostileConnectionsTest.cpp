// The server against peers that hold connections open, flood it with connections, or both.
#include "Descriptor.h"
#include "OpenFileLimit.h"
#include "PingTraffic.h"
#include "ProcessMemory.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

using namespace PingTraffic;
using Clock = std::chrono::steady_clock;

constexpr std::size_t IdleConnections = 10000;
// Descriptors kept free for the test's own sockets, pipes and files, and the server's.
constexpr std::size_t SpareDescriptors = 200;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// Records, for each watched connection, when the server closed it: a thread waits on all of
// them at once, so a close is timed when it happens, not when the test gets round to reading.
class CloseWatcher {
public:
    CloseWatcher()
        : epoll(::epoll_create1(EPOLL_CLOEXEC)) {
        if (!epoll) {
            throw std::system_error(errno, std::generic_category(), "epoll_create1");
        }
    }

    void watch(std::uint32_t index, int fd) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.u32 = index;
        if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
            throw std::system_error(errno, std::generic_category(), "epoll_ctl");
        }
    }

    // Waits until `count` watched connections have closed or `timeout` passes; the time each one
    // closed, or nullopt for those still open.
    std::vector<std::optional<Clock::time_point>> closedAt(std::size_t count,
                                                           std::chrono::milliseconds timeout) {
        std::vector<std::optional<Clock::time_point>> closed(count);
        std::size_t seen = 0;
        const auto deadline = Clock::now() + timeout;
        std::vector<epoll_event> events(1024);
        while (seen < count && Clock::now() < deadline) {
            const int ready =
                ::epoll_wait(epoll.get(), events.data(), static_cast<int>(events.size()), 50);
            const auto now = Clock::now();
            for (int i = 0; i < ready; ++i) {
                auto& slot = closed.at(events[i].data.u32);
                if (!slot) {
                    slot = now;
                    ++seen;
                }
            }
        }
        return closed;
    }

private:
    Descriptor epoll;
};

TEST(HostileConnections, TenThousandIdleConnectionsAreAllClosedAtTheDeadlineWhileOthersAreServed) {
    constexpr auto Deadline = 2000ms;
    const std::size_t limit = raiseOpenFileLimit(IdleConnections + SpareDescriptors);
    const std::size_t idleCount = std::min(IdleConnections, limit - SpareDescriptors);
    RecordProperty("idle_connections", static_cast<int>(idleCount));
    const std::string many = std::to_string(2 * IdleConnections);
    ServerProcess server({"--read-deadline-ms", std::to_string(Deadline.count()),
                          "--max-connections", many, "--max-connections-per-source", many,
                          "--burst", many, "--runs-per-minute", "60000"});

    CloseWatcher watcher;
    std::vector<Clock::time_point> connecting(idleCount);
    std::optional<std::vector<std::optional<Clock::time_point>>> closed;
    std::jthread watching([&] { closed = watcher.closedAt(idleCount, Deadline + 60s); });
    const auto opened = Clock::now();
    std::vector<std::unique_ptr<TcpPeer>> idle;
    idle.reserve(idleCount);
    for (std::size_t i = 0; i < idleCount; ++i) {
        // Taken before the connect: the server's deadline for this peer starts later, at accept.
        connecting[i] = Clock::now();
        // Spread over several source addresses, as idle peers on the internet would be.
        idle.push_back(
            std::make_unique<TcpPeer>(server.tcpPort(), "127.0.1." + std::to_string(1 + i % 200)));
        watcher.watch(static_cast<std::uint32_t>(i), idle.back()->descriptor());
    }
    const auto openedIn = Clock::now() - opened;

    UdpSink sink("127.0.0.9");
    EXPECT_TRUE(runTest(server.tcpPort(), {sink.port()}, "127.0.0.9").bytes.empty());
    EXPECT_TRUE(pingedOnce(sink)) << "a well-behaved client was not served among idle ones";
    const std::size_t serverKiB = residentKiB(server.pid());
    EXPECT_LT(serverKiB, 512u * 1024) << "the server's memory grows with idle connections";

    watching.join();
    ASSERT_TRUE(closed);
    auto shortest = Clock::duration::max();
    for (std::size_t i = 0; i < idleCount; ++i) {
        ASSERT_TRUE((*closed)[i]) << "idle connection " << i << " outlived the deadline";
        const auto held = *(*closed)[i] - connecting[i];
        shortest = std::min(shortest, held);
        ASSERT_GE(held, Deadline) << "idle connection " << i << " was closed before its deadline";
        const auto reading = idle[i]->readToEnd(ArrivalTimeout);
        ASSERT_NE(reading.end, TcpPeer::End::StillOpen);
        ASSERT_TRUE(reading.bytes.empty());
    }
    const auto allClosedIn = Clock::now() - opened;
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(count(server.log(), "closed: read deadline passed"), idleCount);
    std::cout << idleCount << " idle connections opened in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(openedIn).count()
              << " ms, each closed at least "
              << std::chrono::duration_cast<std::chrono::milliseconds>(shortest).count()
              << " ms after its connect, all after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(allClosedIn).count()
              << " ms (deadline " << Deadline.count() << " ms); server resident memory "
              << serverKiB / 1024 << " MiB" << std::endl;
}

TEST(HostileConnections, AFloodFromOneAddressIsCutToItsLimitsAndOthersAreStillServed) {
    constexpr int Flood = 1000;
    raiseOpenFileLimit(Flood + SpareDescriptors);
    // The default limits: 8 open connections and a burst of 10 runs per address.
    ServerProcess server;
    UdpSink floodSink("127.0.0.7");
    std::vector<std::unique_ptr<TcpPeer>> flood;
    for (int i = 0; i < Flood; ++i) {
        try {
            flood.push_back(std::make_unique<TcpPeer>(server.tcpPort(), "127.0.0.7"));
            flood.back()->send(requestsFor({floodSink.port()}));
        } catch (const std::system_error&) {
            // The backlog may be full for a moment; a refused flood connection is fine.
        }
    }
    UdpSink otherSink("127.0.0.8");
    EXPECT_TRUE(runTest(server.tcpPort(), {otherSink.port()}, "127.0.0.8").bytes.empty());
    EXPECT_TRUE(pingedOnce(otherSink)) << "another address suffered from the flood";

    std::size_t stillOpen = 0;
    for (const auto& peer : flood) {
        stillOpen += peer->readToEnd(50ms).end == TcpPeer::End::StillOpen ? 1 : 0;
    }
    EXPECT_LE(stillOpen, 8u) << "more flood connections held open than the per-address limit";
    const auto served = floodSink.receive(Flood, SilenceWindow).size();
    EXPECT_GE(served, 1u);
    EXPECT_LE(served, 10u) << "more flood connections served than the burst allows";
    const std::size_t floodSize = flood.size();
    flood.clear(); // so the stop need not wait for the read deadline of those held open
    EXPECT_EQ(server.stop(), 0);
    std::cout << floodSize << " flood connections from one address: " << stillOpen << " held open, "
              << served << " served" << std::endl;
}

// The server with a soft limit of `descriptors` open files, which it inherits; this process keeps
// its own.
std::unique_ptr<ServerProcess> startWithDescriptors(rlim_t descriptors,
                                                    std::vector<std::string> arguments) {
    rlimit own{};
    if (::getrlimit(RLIMIT_NOFILE, &own) != 0) {
        throw std::system_error(errno, std::generic_category(), "getrlimit");
    }
    rlimit small = own;
    small.rlim_cur = descriptors;
    if (::setrlimit(RLIMIT_NOFILE, &small) != 0) {
        throw std::system_error(errno, std::generic_category(), "setrlimit");
    }
    // The connection limits stay out of the way: the descriptors are what runs out.
    arguments.insert(arguments.end(), {"--max-connections", "1000", "--max-connections-per-source",
                                       "1000", "--burst", "1000"});
    std::unique_ptr<ServerProcess> started;
    try {
        started = std::make_unique<ServerProcess>(arguments);
    } catch (...) {
        ::setrlimit(RLIMIT_NOFILE, &own);
        throw;
    }
    if (::setrlimit(RLIMIT_NOFILE, &own) != 0) {
        throw std::system_error(errno, std::generic_category(), "setrlimit");
    }
    return started;
}

constexpr rlim_t ServerDescriptors = 64;
const std::string OutOfDescriptors = "accept failed: Too many open files";

TEST(HostileConnections, AServerOutOfDescriptorsServesAgainOnceIdleConnectionsAreClosed) {
    constexpr int Idle = 100;
    raiseOpenFileLimit(Idle + SpareDescriptors);
    const auto started = startWithDescriptors(ServerDescriptors, {"--read-deadline-ms", "1000"});
    ServerProcess& server = *started;

    std::vector<std::unique_ptr<TcpPeer>> idle;
    for (int i = 0; i < Idle; ++i) {
        idle.push_back(std::make_unique<TcpPeer>(server.tcpPort()));
    }
    UdpSink sink;
    TcpPeer patient(server.tcpPort());
    ASSERT_TRUE(patient.send(requestsFor({sink.port()})));
    patient.finish();
    EXPECT_TRUE(pingedOnce(sink)) << "not served once the idle connections were gone\n"
                                  << server.log();
    EXPECT_TRUE(patient.readToEnd(ArrivalTimeout).bytes.empty());
    EXPECT_TRUE(server.running());
    idle.clear();
    EXPECT_EQ(server.stop(), 0) << server.log();
    EXPECT_NE(server.log().find(OutOfDescriptors), std::string::npos)
        << "the server never ran out of descriptors: the test proves nothing";
}

// Closing idle connections one at a time gives the server one descriptor at a time, each taken by
// the next connection waiting: the patient's is the last one free, and its ping must still go.
TEST(HostileConnections, TheConnectionThatTakesTheLastFreeDescriptorIsPinged) {
    constexpr int MostIdle = 200;
    raiseOpenFileLimit(MostIdle + SpareDescriptors);
    // Idle connections stay until this test closes them.
    const auto started = startWithDescriptors(ServerDescriptors, {"--read-deadline-ms", "60000"});
    ServerProcess& server = *started;
    std::vector<std::unique_ptr<TcpPeer>> idle;
    while (server.log().find(OutOfDescriptors) == std::string::npos) {
        ASSERT_LT(idle.size(), static_cast<std::size_t>(MostIdle)) << "never out of descriptors";
        idle.push_back(std::make_unique<TcpPeer>(server.tcpPort()));
        std::this_thread::sleep_for(2ms); // lets the log say so before more are queued
    }
    UdpSink sink;
    TcpPeer patient(server.tcpPort());
    ASSERT_TRUE(patient.send(requestsFor({sink.port()})));
    patient.finish();
    // The first ones connected were accepted; closing one frees a descriptor for a waiting one.
    // Under load two may be freed before the patient's turn, which only makes the test milder.
    bool served = false;
    for (std::size_t closed = 0; !served && closed < idle.size(); ++closed) {
        idle[closed].reset();
        served = patient.readToEnd(500ms).end != TcpPeer::End::StillOpen;
    }
    ASSERT_TRUE(served) << "the patient was never served";
    EXPECT_TRUE(pingedOnce(sink)) << "no ping on the last descriptor\n" << server.log();
    idle.clear();
    EXPECT_EQ(server.stop(), 0) << server.log();
}

// The processor time, user and system, that the process `pid` has used so far.
std::chrono::milliseconds processorTimeOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    // The fields after the command's name, which may hold blanks, start with the third.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) { // utime, stime
            ticks += std::stol(field);
        }
    }
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// While no descriptor is free, accepting fails as long as connections wait: the server pauses
// longer each time and says so once, until an accept works again.
TEST(HostileConnections, OutOfDescriptorsTheServerBacksOffAndLogsOncePerEpisode) {
    constexpr rlim_t FewDescriptors = 48;
    constexpr int Idle = 80;
    // At the first pause of a tenth of a second, that was 15 lines.
    constexpr auto Episode = 1500ms;
    raiseOpenFileLimit(Idle + SpareDescriptors);
    const auto started =
        startWithDescriptors(FewDescriptors, {"--read-deadline-ms", "30000", "--threads", "1"});
    ServerProcess& server = *started;
    std::vector<std::unique_ptr<TcpPeer>> idle;
    for (int i = 0; i < Idle; ++i) {
        idle.push_back(std::make_unique<TcpPeer>(server.tcpPort()));
    }
    const auto before = processorTimeOf(server.pid());
    std::this_thread::sleep_for(Episode);
    // Paused between its tries, the server waits; retrying at once, it would take a whole core.
    EXPECT_LT(processorTimeOf(server.pid()) - before, Episode / 5) << "accepts spin";
    EXPECT_EQ(count(server.log(), OutOfDescriptors), 1u) << server.log();
    // Served once descriptors are free again, within the longest pause.
    idle.clear();
    UdpSink sink;
    runTest(server.tcpPort(), {sink.port()});
    EXPECT_TRUE(pingedOnce(sink));
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
