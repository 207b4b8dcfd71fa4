/*
 * Wraps a UDP socket for the NAT checks. Opening and binding fail loudly, with a NatCheckFailure
 * in words for the user, while sending and receiving stay quiet, since callers treat a missing
 * datagram as lost and try again.
 */
#include "UdpSocket.h"

#include "AddressText.h"
#include "NatCheckFailure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

UdpSocket::UdpSocket(const sa& local) {
    fd = ::socket(sa_af(&local), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw NatCheckFailure("this computer cannot open a UDP socket (" +
                              std::string(std::strerror(errno)) + ")");
    }
    if (::bind(fd, &local.u.sa, local.len) != 0) {
        // Saved first because close may overwrite errno. The close is needed by hand: a
        // constructor that throws never reaches the destructor.
        const int error = errno;
        ::close(fd);
        if (error == EADDRINUSE) {
            throw NatCheckFailure("UDP port " + std::to_string(sa_port(&local)) +
                                  " is in use on this computer; close the program using it "
                                  "(a softphone?) and try again");
        }
        throw NatCheckFailure("cannot use " + endpointText(local) + " on this computer (" +
                              std::strerror(error) + ")");
    }
}

UdpSocket::~UdpSocket() {
    ::close(fd);
}

sa UdpSocket::localAddress() const {
    sa address{};
    // getsockname reads the length as the room available and writes back the length used.
    address.len = sizeof address.u;
    ::getsockname(fd, &address.u.sa, &address.len);
    return address;
}

void UdpSocket::sendTo(const sa& to, std::span<const std::uint8_t> bytes) const {
    ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, &to.u.sa, to.len);
}

std::optional<UdpSocket::Datagram> UdpSocket::receive() const {
    // A datagram longer than 2048 bytes is cut to that size.
    Datagram datagram{std::vector<std::uint8_t>(2048), {}};
    datagram.from.len = sizeof datagram.from.u;
    const ssize_t size = ::recvfrom(fd, datagram.bytes.data(), datagram.bytes.size(), 0,
                                    &datagram.from.u.sa, &datagram.from.len);
    // Having nothing to read and a real error look the same to the caller. An empty datagram has
    // size 0 and is returned.
    if (size < 0) {
        return std::nullopt;
    }
    datagram.bytes.resize(static_cast<std::size_t>(size));
    return datagram;
}
