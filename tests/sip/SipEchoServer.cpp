/*
 * Gives tests a running server that echoes SIP on two ports, and plain UDP sockets to talk to it.
 * A test builds the server, asks its control port for a token, puts that token in what it sends,
 * and reads the answers within a time limit.
 */
#include "SipEchoServer.h"

#include "LoopbackPorts.h"
#include "TokenQuestion.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace {

std::vector<std::string> withEcho(std::uint16_t first, std::uint16_t second,
                                  const std::vector<std::string>& extra) {
    // For ports 20000 and 20001 this gives --sip on --sip-port 20000 --sip-port 20001, with the
    // caller's own flags after them.
    std::vector<std::string> arguments{
        "--sip", "on", "--sip-port", std::to_string(first), "--sip-port", std::to_string(second)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

sockaddr_in loopback(const std::string& address, std::uint16_t port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr);
    return socketAddress;
}

} // namespace

// Members initialise in the header's order: the ports are picked, then copied, and only then does
// the process start with them. So `process` must stay declared after them.
SipEchoServer::SipEchoServer(const std::vector<std::string>& extraArguments)
    : echoPort(ports.front())
    , otherEchoPort(ports.back())
    , process(withEcho(echoPort, otherEchoPort, extraArguments)) {}

std::string SipEchoServer::token() const {
    // Stays false, so nothing here cuts the ask short of its limits.
    const std::atomic<bool> never{false};
    const auto answer = askForToken(loopback("127.0.0.1", process.tcpPort()),
                                    std::chrono::seconds(5), std::chrono::seconds(5), never);
    return answer.token;
}

LoopbackUdp::LoopbackUdp(const std::string& address, std::uint16_t port)
    : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const auto local = loopback(address, port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot bind " + address);
}

LoopbackUdp::~LoopbackUdp() {
    ::close(fd);
}

void LoopbackUdp::sendTo(std::uint16_t port, const std::string& datagram) const {
    const auto peer = loopback("127.0.0.1", port);
    if (::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                 sizeof peer) != static_cast<ssize_t>(datagram.size()))
        throw std::system_error(errno, std::generic_category(), "cannot send");
}

std::string LoopbackUdp::receive(std::chrono::milliseconds limit) const {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) != 1)
        return {};
    // Larger than the 65507 bytes an IPv4 UDP datagram can carry, so none is cut.
    char buffer[65536];
    const ssize_t size = ::recv(fd, buffer, sizeof buffer, 0);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
}

// A zero limit makes poll() look without waiting, and nothing is read, so a later receive() still
// gets the datagram.
bool LoopbackUdp::holdsADatagram() const {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
}
