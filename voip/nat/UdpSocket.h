#pragma once

#include <re.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One non-blocking UDP socket, closed when it goes. Errors a user can cause (a port in use, an
// address this computer does not have) come back as NatCheckFailure.
class UdpSocket {
public:
    // Bound to `local` (its port 0: the system picks one).
    explicit UdpSocket(const sa& local);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    int descriptor() const { return fd; }
    sa localAddress() const;
    // Sends and forgets: a datagram the system refuses counts as lost, as on the way.
    void sendTo(const sa& to, std::span<const std::uint8_t> bytes) const;

    struct Datagram {
        std::vector<std::uint8_t> bytes;
        sa from;
    };
    // The next waiting datagram, if any.
    std::optional<Datagram> receive() const;

private:
    int fd = -1;
};
