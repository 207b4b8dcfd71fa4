// The PCP exchange on IPv6 loopback, where nothing listens on the server's port: the port
// unreachable the system reports ends the exchange at once, and its socket is closed.
#include "OpenDescriptors.h"
#include "PcpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

std::optional<Pcp::Answer> exchangeOnLoopback() {
    Pcp::MapRequest request;
    inet_pton(AF_INET6, "::1", request.client.data());
    request.nonce.fill(7);
    request.port = 5060;
    request.lifetime = 600;
    return Pcp::exchange(
        "::1", "::1", Pcp::mapRequest(request),
        [&request](std::span<const std::uint8_t> datagram) {
            return Pcp::readMapAnswer(datagram, request);
        },
        Deadline(Pcp::AnswerLimit, {}));
}

TEST(PcpExchange, AClosedServerPortEndsItAtOnceAndLeavesNoSocketOpen) {
    const std::size_t before = openDescriptors();

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(exchangeOnLoopback());
    EXPECT_LT(std::chrono::steady_clock::now() - started, Pcp::AnswerLimit / 2)
        << "a closed port waited for the exchange's limit";
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
