/*
 * Passes datagrams between a client and the server through two loopback sockets, one for each
 * side, and rewrites only those on their way to the server. A single thread polls both sockets and
 * keeps the address of the last sender, which is where the server's answers go. It starts with the
 * object and runs until the destructor raises the stop flag.
 */
#include "RewritingRelay.h"

#include "LoopbackAddress.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Port 0 lets the system pick a free one; the constructor reads the client side's number back.
Descriptor boundUdp() {
    auto socket = Descriptor::socket(AF_INET, SOCK_DGRAM);
    const auto any = loopback(0);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        throw std::runtime_error("cannot bind the relay");
    return socket;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    // Resumes after the inserted text, so a replacement that contains the search text is not
    // replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

RewritingRelay::RewritingRelay(std::uint16_t serverPort, std::string from, std::string to)
    : clientSide(boundUdp())
    , serverSide(boundUdp())
    , port_(LoopbackAddress::portOf(clientSide.get()))
    , serverPort(serverPort)
    , from(std::move(from))
    , to(std::move(to))
    , thread([this] { relay(); }) {}

RewritingRelay::~RewritingRelay() {
    // The thread is the last member, so it is joined before the sockets close.
    stopping = true;
}

void RewritingRelay::relay() {
    sockaddr_in client{};
    const auto server = loopback(serverPort);
    char buffer[65536];
    while (!stopping) {
        pollfd sides[] = {{clientSide.get(), POLLIN, 0}, {serverSide.get(), POLLIN, 0}};
        // The 50 ms timeout bounds how long the destructor waits for the thread to notice the
        // flag.
        if (::poll(sides, 2, 50) <= 0)
            continue;
        if (sides[0].revents & POLLIN) {
            socklen_t size = sizeof client;
            const auto got = ::recvfrom(clientSide.get(), buffer, sizeof buffer, 0,
                                        reinterpret_cast<sockaddr*>(&client), &size);
            if (got > 0) {
                const auto rewritten =
                    replacedAll(std::string(buffer, static_cast<std::size_t>(got)), from, to);
                ::sendto(serverSide.get(), rewritten.data(), rewritten.size(), 0,
                         reinterpret_cast<const sockaddr*>(&server), sizeof server);
            }
        }
        if (sides[1].revents & POLLIN) {
            const auto got = ::recv(serverSide.get(), buffer, sizeof buffer, 0);
            if (got > 0)
                ::sendto(clientSide.get(), buffer, static_cast<std::size_t>(got), 0,
                         reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
    }
}
