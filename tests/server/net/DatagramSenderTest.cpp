#include "DatagramSender.h"

#include "Descriptor.h"
#include "PingBytes.h"
#include "UdpSink.h"

#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Connections may take every descriptor the server has; its pings still leave, from sockets
// opened before.
TEST(DatagramSender, SendsPingsWhenNoDescriptorIsLeft) {
    UdpSink sink;
    asio::io_context context;
    DatagramSender sender(context);
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    rlimit small = own;
    small.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
    std::vector<Descriptor> taken;
    for (Descriptor fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); fd;
         fd = Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC))) {
        taken.push_back(std::move(fd));
    }
    const int why = errno;
    const std::uint16_t port = sink.port();
    const std::size_t sent = sender.sendPings(asio::ip::address_v4::loopback(), {&port, 1});
    taken.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_EQ(why, EMFILE) << "descriptors were not used up: the test proves nothing";
    EXPECT_EQ(sent, 1u);
    const auto arrived = sink.receive(1, 5000ms);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived.front(), PingDatagram);
}

// The source port of the next datagram `socket` receives; none within five seconds.
std::optional<std::uint16_t> sourcePortOfNext(asio::ip::udp::socket& socket) {
    pollfd ready{socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 64> bytes{};
    asio::ip::udp::endpoint from;
    socket.receive_from(asio::buffer(bytes), from);
    return from.port();
}

// One call's ping to `target`'s own address and port, and the source port it came from; none
// when it was not sent or did not come.
std::optional<std::uint16_t> sourcePortOfPingTo(DatagramSender& sender,
                                                asio::ip::udp::socket& target) {
    const auto endpoint = target.local_endpoint();
    const std::uint16_t port = endpoint.port();
    if (sender.sendPings(endpoint.address(), {&port, 1}) != 1) {
        return std::nullopt;
    }
    return sourcePortOfNext(target);
}

// A router may still track the pings of a run before to itself, by their source port: each call
// (a run's pings) leaves from one port, and the next call from another.
TEST(DatagramSender, EachCallsPingsLeaveFromOnePortAndTheNextCallsFromAnother) {
    asio::io_context context;
    asio::ip::udp::socket target(context, {asio::ip::address_v4::loopback(), 0});
    DatagramSender sender(context);
    const std::uint16_t port = target.local_endpoint().port();
    const std::array<std::uint16_t, 2> twice{port, port};
    std::optional<std::uint16_t> before;
    for (int call = 0; call < 4; ++call) {
        SCOPED_TRACE(call);
        ASSERT_EQ(sender.sendPings(asio::ip::address_v4::loopback(), twice), 2u);
        const auto first = sourcePortOfNext(target);
        const auto second = sourcePortOfNext(target);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(*first, *second);
        EXPECT_NE(first, before);
        before = first;
    }
}

struct ClientsInTurn {
    const char* name;
    // The clients the calls ping in turn, each a loopback address 127.0.1.N.
    std::vector<int> clients;
};

void PrintTo(const ClientsInTurn& turns, std::ostream* out) {
    *out << turns.name;
}

// Every client once, past the room one port has, then every client again.
std::vector<int> pastTheRoomOfOnePort() {
    std::vector<int> clients(PortClients::Capacity + 2);
    std::iota(clients.begin(), clients.end(), 1);
    clients.insert(clients.end(), clients.begin(), clients.end());
    return clients;
}

// Every client once, past the room one port has, then the first client of the next port again.
std::vector<int> backToTheNextPortsFirstClient() {
    std::vector<int> clients(PortClients::Capacity + 1);
    std::iota(clients.begin(), clients.end(), 1);
    clients.push_back(clients.back());
    return clients;
}

class DatagramSenderClients : public testing::TestWithParam<ClientsInTurn> {};

// A router tracks a failed run's pings to itself by the server's port and the client's address:
// no client may be sent two calls' pings from one port, whatever other clients came between.
TEST_P(DatagramSenderClients, NoClientGetsTwoCallsPingsFromOnePort) {
    asio::io_context context;
    std::map<int, asio::ip::udp::socket> targets;
    for (const int client : GetParam().clients) {
        const auto address = asio::ip::make_address_v4("127.0.1." + std::to_string(client));
        targets.try_emplace(client, context, asio::ip::udp::endpoint{address, 0});
    }
    DatagramSender sender(context);
    std::map<int, std::vector<std::uint16_t>> portsSeen;
    for (std::size_t call = 0; call < GetParam().clients.size(); ++call) {
        const int client = GetParam().clients[call];
        SCOPED_TRACE("call " + std::to_string(call) + " to client " + std::to_string(client));
        auto& target = targets.at(client);
        const auto from = sourcePortOfPingTo(sender, target);
        ASSERT_TRUE(from);
        auto& seen = portsSeen[client];
        EXPECT_EQ(std::count(seen.begin(), seen.end(), *from), 0) << "port " << *from;
        seen.push_back(*from);
    }
}

// A fresh port costs a run about a microsecond, so a port is given up only when it must be: each
// port serves as many clients as it has room for, and the one after them gets the next port.
TEST(DatagramSender, EachPortServesEveryClientItHasRoomForAndTheNextGetsAnother) {
    asio::io_context context;
    DatagramSender sender(context);
    std::vector<asio::ip::udp::socket> targets;
    for (std::size_t client = 1; client <= 2 * PortClients::Capacity + 1; ++client) {
        const auto address = asio::ip::make_address_v4("127.0.1." + std::to_string(client));
        targets.emplace_back(context, asio::ip::udp::endpoint{address, 0});
    }
    std::vector<std::uint16_t> ports;
    for (auto& target : targets) {
        const auto from = sourcePortOfPingTo(sender, target);
        ASSERT_TRUE(from);
        ports.push_back(*from);
    }
    const auto first = ports.front();
    const auto second = ports[PortClients::Capacity];
    EXPECT_EQ(std::count(ports.begin(), ports.end(), first), PortClients::Capacity);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), second), PortClients::Capacity);
    EXPECT_NE(second, first);
    EXPECT_NE(ports.back(), second);
}

INSTANTIATE_TEST_SUITE_P(
    InTurn, DatagramSenderClients,
    testing::Values(ClientsInTurn{"OneClientTwice", {1, 1}},
                    ClientsInTurn{"AClientAfterAnother", {1, 2, 1}},
                    ClientsInTurn{"TwoClientsTakingTurns", {1, 2, 1, 2, 1, 2}},
                    ClientsInTurn{"ThreeClientsBackAndForth", {1, 2, 3, 2, 1, 3, 3}},
                    ClientsInTurn{"PastTheRoomOfOnePort", pastTheRoomOfOnePort()},
                    ClientsInTurn{"BackToTheNextPortsFirstClient",
                                  backToTheNextPortsFirstClient()}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
