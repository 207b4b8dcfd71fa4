#include "AlgSockets.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace algsockets {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

bool bindTo(int fd, const sockaddr_in& address) {
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int reusableSocket(int type) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return fd;
}

} // namespace

sockaddr_in addressOf(const std::string& address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1)
        throw std::system_error(EINVAL, std::generic_category(), "not an IPv4 address");
    return result;
}

sipalg::Endpoint endpointOf(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return {text, ntohs(address.sin_port)};
}

sipalg::Endpoint localEndpoint(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("getsockname");
    return endpointOf(address);
}

int boundSocket(int type, const std::string& address, std::uint16_t port) {
    const int fd = reusableSocket(type);
    if (!bindTo(fd, addressOf(address, port)) && !bindTo(fd, addressOf(address, 0)))
        fail("bind");
    return fd;
}

int listeningSocket(int type, std::uint16_t port) {
    const int fd = reusableSocket(type);
    if (!bindTo(fd, addressOf("0.0.0.0", port)))
        fail("bind listener");
    if (type == SOCK_STREAM && listen(fd, 16) != 0)
        fail("listen");
    return fd;
}

void Poller::run() {
    for (;;) {
        std::vector<pollfd> fds;
        for (const auto& [fd, handler] : handlers_)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            fail("poll");
        for (const pollfd& entry : fds) {
            const auto handler = handlers_.find(entry.fd);
            if (entry.revents != 0 && handler != handlers_.end())
                std::function<void()>(handler->second)();
        }
    }
}

} // namespace algsockets
