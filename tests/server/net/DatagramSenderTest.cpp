/*
 * Checks that a DatagramSender built while descriptors are still available can send a ping to a
 * loopback sink after the process has opened descriptors up to its limit.
 */
#include "DatagramSender.h"

#include "PingBytes.h"
#include "UdpSink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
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
    std::vector<int> taken;
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
        taken.push_back(fd);
    }
    // Saved before later calls can overwrite errno; EMFILE shows that the loop ended at the
    // process's own limit.
    const int why = errno;
    const std::uint16_t port = sink.port();
    const std::size_t sent = sender.sendPings(asio::ip::address_v4::loopback(), {&port, 1});
    // The descriptors and the old limit come back before the checks below, so a failing one leaves
    // later tests enough descriptors.
    for (const int fd : taken) {
        ::close(fd);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_EQ(why, EMFILE) << "descriptors were not used up: the test proves nothing";
    EXPECT_EQ(sent, 1u);
    const auto arrived = sink.receive(1, 5000ms);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived.front(), PingDatagram);
}

} // namespace
