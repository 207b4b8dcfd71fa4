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

#include <array>
#include <cerrno>
#include <optional>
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

} // namespace
