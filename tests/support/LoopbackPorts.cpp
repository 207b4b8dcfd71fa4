#include "LoopbackPorts.h"

#include "LoopbackAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace {

std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// A socket of `type` bound to `address`:0, so the system picks the port.
int bindAnyPort(int type, const std::string& address) {
    const LoopbackAddress any(address, 0);
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw lastError("cannot open a socket");
    if (::bind(fd, any.get(), any.size()) != 0) {
        const std::system_error error = lastError("cannot bind " + address);
        ::close(fd);
        throw error;
    }
    return fd;
}

} // namespace

std::uint16_t FreeUdpPort() {
    // Bound on every address, as the tool's listeners bind, so the port is free on all of them.
    const int fd = bindAnyPort(SOCK_DGRAM, "0.0.0.0");
    const std::uint16_t port = LoopbackAddress::portOf(fd);
    ::close(fd);
    return port;
}

int ListenOnLoopback(int backlog) {
    const int fd = bindAnyPort(SOCK_STREAM, "127.0.0.1");
    if (::listen(fd, backlog) != 0) {
        const std::system_error error = lastError("cannot listen on 127.0.0.1");
        ::close(fd);
        throw error;
    }
    return fd;
}

void SendDatagram(std::uint16_t port, std::span<const std::uint8_t> bytes) {
    const LoopbackAddress to("127.0.0.1", port);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw lastError("cannot open a socket");
    const ssize_t sent = ::sendto(fd, bytes.data(), bytes.size(), 0, to.get(), to.size());
    const int error = errno;
    ::close(fd);
    if (sent != static_cast<ssize_t>(bytes.size()))
        throw std::system_error(error, std::generic_category(), "cannot send a datagram");
}

ClosedTcpPort::ClosedTcpPort()
    : fd_(bindAnyPort(SOCK_STREAM, "127.0.0.1"))
    , port_(LoopbackAddress::portOf(fd_)) {}

ClosedTcpPort::~ClosedTcpPort() {
    ::close(fd_);
}
