#include "TcpPeer.h"

#include "LoopbackAddress.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

TcpPeer::TcpPeer(std::uint16_t port, const std::string& source, const std::string& server) {
    const LoopbackAddress from(source, 0);
    const LoopbackAddress to(server, port);
    fd.reset(::socket(to.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    // The port is chosen at the connect, where it need only be free towards this server: many
    // peers from one source address, and the ports they leave waiting after their close, do not
    // use up the source address's ports for the other tests running at the same time.
    if (!fd || ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
        ::setsockopt(fd.get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on) != 0 ||
        ::bind(fd.get(), from.get(), from.size()) != 0 ||
        ::connect(fd.get(), to.get(), to.size()) != 0) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(),
                                "cannot connect from " + source + " to " + server);
    }
}

bool TcpPeer::send(std::span<const std::uint8_t> bytes) {
    return ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

void TcpPeer::finish() {
    ::shutdown(fd.get(), SHUT_WR);
}

TcpPeer::Reading TcpPeer::readToEnd(std::chrono::milliseconds timeout) {
    Reading reading{{}, End::StillOpen};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waitFor{fd.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) {
            return reading;
        }
        std::uint8_t chunk[512];
        const ssize_t size = ::recv(fd.get(), chunk, sizeof chunk, 0);
        if (size == 0) {
            reading.end = End::EndOfStream;
            return reading;
        }
        if (size < 0) {
            reading.end = End::Reset;
            return reading;
        }
        reading.bytes.insert(reading.bytes.end(), chunk, chunk + size);
    }
}
