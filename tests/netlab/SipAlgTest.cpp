// The lab's SIP ALG router itself: SIP from the LAN reaches the server rewritten and from the
// router's public address, with the LAN host's port kept, and the server's answers come back to
// the LAN host from the server's own address, over UDP and over TCP, only on the ports it takes.
#include "HomeNetwork.h"
#include "NamespaceScope.h"
#include "SipAlgRouter.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using testing::HasSubstr;
using testing::Not;

// Only an upper bound: poll() returns as soon as something arrives, so a passing test does not
// wait this long. A lost message costs the full ten seconds and then fails.
constexpr int WaitMs = 10000;

// Takes the port in host byte order and stores it in network order. The address must be a dotted
// IPv4 literal, as inet_pton resolves no host names.
sockaddr_in addressOf(const char* address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    inet_pton(AF_INET, address, &result.sin_addr);
    return result;
}

std::string textOf(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// A socket of the namespace the thread is in, bound to `address:port`, closed with the object.
struct Socket {
    // A socket stays in the network namespace it was created in, so the thread may move to another
    // one afterwards and still use it. That lets one thread play both the server and the phone.
    Socket(int type, const char* address, std::uint16_t port)
        : fd(socket(AF_INET, type, 0)) {
        const int on = 1;
        // Must come before bind(): it lets a port be bound again while an earlier TCP connection
        // on it is still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in local = addressOf(address, port);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    }
    ~Socket() { close(fd); }
    // A copy would close the same descriptor a second time, perhaps after its number had gone to
    // another socket.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd;
};

// What came next on `fd` within WaitMs, and from where; empty when nothing did.
std::pair<std::string, std::string> receive(int fd) {
    pollfd entry{fd, POLLIN, 0};
    // A timeout gives 0 and an error -1; both end as a pair of empty strings, which then fails the
    // caller's comparison with the expected text.
    if (poll(&entry, 1, WaitMs) != 1)
        return {};
    char buffer[4096];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t size =
        recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    // A failed read is -1, raised to 0 here so that it becomes an empty string and not a huge
    // size. For a connected TCP socket the kernel fills in no sender, so the length differs and
    // the second string is empty.
    return {std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(size, 0))),
            length == sizeof from ? textOf(from) : std::string()};
}

// The Via line still holds the placeholder %T, so the text must go through over() before it is
// sent. Via and Contact both carry the LAN address and the port given, which are what the ALG has
// to replace.
std::string registerFrom(std::uint16_t port) {
    const std::string self = std::string(HomeNetwork::Pc.address) + ":" + std::to_string(port);
    return "REGISTER sip:" + std::string(HomeNetwork::Server.address) + " SIP/2.0\r\n" +
           "Via: SIP/2.0/%T " + self + ";branch=z9hG4bK1\r\n" + "Contact: <sip:pc@" + self +
           ">\r\nContent-Length: 0\r\n\r\n";
}

// Works on its own copy and replaces the first %T only. A message without one makes replace()
// throw std::out_of_range, since find() then returns npos.
std::string over(std::string message, const char* transport) {
    message.replace(message.find("%T"), 2, transport);
    return message;
}

// Holds no address, so the phone can expect it back byte for byte.
const std::string Answer = "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n";

class SipAlgLab : public testing::Test {
protected:
    void SetUp() override {
        // After a skip GoogleTest does not run the test body, so the body can rely on `network`
        // being set.
        if (const auto reason = Lab::unavailableReason())
            GTEST_SKIP() << *reason;
        network = std::make_unique<HomeNetwork>();
    }

    NetNamespace& on(const HomeNetwork::Host& host) const { return network->host(host); }

    std::unique_ptr<HomeNetwork> network;
};

} // namespace

TEST_F(SipAlgLab, RewritesUdpOnItsPortOnly) {
    // Declared ahead of the scopes and sockets, so it is destroyed after them and the helper runs
    // for the whole exchange.
    const SipAlgRouter alg(*network, {.udpPorts = {5060}});
    const NamespaceScope server(on(HomeNetwork::Server));
    const Socket echo(SOCK_DGRAM, HomeNetwork::Server.address, 5060);
    const Socket other(SOCK_DGRAM, HomeNetwork::Server.address, 5080);
    // From here on the thread is in pc's namespace, yet `echo` and `other` go on receiving in the
    // server's.
    const NamespaceScope pc(on(HomeNetwork::Pc));
    const Socket phone(SOCK_DGRAM, HomeNetwork::Pc.address, 5060);
    // The same phone socket sends to both ports, so the destination port is all that differs: 5060
    // goes through the helper, 5080 through the router's plain NAT.
    for (const auto& [serverSocket, port] : {std::pair{&echo, 5060}, std::pair{&other, 5080}}) {
        const std::string request = over(registerFrom(5060), "UDP");
        const sockaddr_in to = addressOf(HomeNetwork::Server.address, std::uint16_t(port));
        sendto(phone.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
        const auto [arrived, from] = receive(serverSocket->fd);
        // Holds in both rounds: the source port 5060 is kept whether the helper or the NAT carried
        // the datagram.
        EXPECT_EQ(from, std::string(HomeNetwork::Router.address) + ":5060") << alg.log();
        if (port == 5060) {
            EXPECT_THAT(arrived, HasSubstr("Via: SIP/2.0/UDP 203.0.113.2:5060;")) << alg.log();
            EXPECT_THAT(arrived, HasSubstr("Contact: <sip:pc@203.0.113.2:5060>"));
        } else {
            // Off the ALG's port the text must arrive untouched, still naming the LAN address.
            EXPECT_EQ(arrived, request);
        }
        // The server answers the address it saw, the router's public one, and the router has to
        // bring that back to the phone.
        const sockaddr_in back = addressOf(HomeNetwork::Router.address, 5060);
        sendto(serverSocket->fd, Answer.data(), Answer.size(), 0,
               reinterpret_cast<const sockaddr*>(&back), sizeof back);
        const auto [answer, answerFrom] = receive(phone.fd);
        EXPECT_EQ(answer, Answer);
        // The phone must see the server's own address and the port it wrote to, not the router's
        // address.
        EXPECT_EQ(answerFrom,
                  std::string(HomeNetwork::Server.address) + ":" + std::to_string(port));
    }
}

TEST_F(SipAlgLab, RewritesTcpAndLeavesUdpAloneWhenToldSo) {
    const SipAlgRouter alg(*network, {.tcpPorts = {5060}});
    const NamespaceScope server(on(HomeNetwork::Server));
    const Socket listener(SOCK_STREAM, HomeNetwork::Server.address, 5060);
    ASSERT_EQ(listen(listener.fd, 4), 0);
    const NamespaceScope pc(on(HomeNetwork::Pc));
    const Socket phone(SOCK_STREAM, HomeNetwork::Pc.address, 5070);
    const sockaddr_in to = addressOf(HomeNetwork::Server.address, 5060);
    // The redirect can complete this handshake at the helper, so success here does not show that
    // the server was reached. The poll on the listener below does.
    ASSERT_EQ(connect(phone.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const std::string request = over(registerFrom(5070), "TCP");
    send(phone.fd, request.data(), request.size(), 0);
    pollfd entry{listener.fd, POLLIN, 0};
    // An assertion, because accept() on this blocking socket would hang the test if no connection
    // had come.
    ASSERT_EQ(poll(&entry, 1, WaitMs), 1) << alg.log();
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int accepted = accept(listener.fd, reinterpret_cast<sockaddr*>(&from), &length);
    EXPECT_EQ(textOf(from), std::string(HomeNetwork::Router.address) + ":5070");
    const std::string arrived = receive(accepted).first;
    EXPECT_THAT(arrived, HasSubstr("Via: SIP/2.0/TCP 203.0.113.2:5070;")) << alg.log();
    // Covers the whole message, so a LAN address left in Contact fails too.
    EXPECT_THAT(arrived, Not(HasSubstr(HomeNetwork::Pc.address)));
    send(accepted, Answer.data(), Answer.size(), 0);
    EXPECT_EQ(receive(phone.fd).first, Answer);
    close(accepted);

    // The mode lists no UDP ports, so the same port number over UDP must pass unchanged. `to`
    // serves again, as a sockaddr names no transport.
    const Socket datagrams(SOCK_DGRAM, HomeNetwork::Pc.address, 5060);
    const NamespaceScope again(on(HomeNetwork::Server));
    const Socket echo(SOCK_DGRAM, HomeNetwork::Server.address, 5060);
    const NamespaceScope pcAgain(on(HomeNetwork::Pc));
    const std::string plain = over(registerFrom(5060), "UDP");
    sendto(datagrams.fd, plain.data(), plain.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
    EXPECT_EQ(receive(echo.fd).first, plain);
}
