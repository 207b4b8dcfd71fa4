/*
 * Binds a UDP socket on loopback and collects the datagrams that reach it. receive() waits for a
 * given number within a time limit, while drain() takes only what has already arrived. Both go
 * through receiveOne(), which polls first so that the blocking socket does not stall them.
 */
#include "UdpSink.h"

#include "LoopbackAddress.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace {

// Larger than any datagram the tool accepts, so a longer one would show as such.
constexpr std::size_t MaxDatagramSize = 65536;

} // namespace

UdpSink::UdpSink(const std::string& address, std::uint16_t port) {
    LoopbackAddress local(address, port);
    fd.reset(::socket(local.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), local.get(), local.size()) != 0) {
        // Saved first, as building the message could change errno.
        const int error = errno;
        throw std::system_error(error, std::generic_category(), "cannot bind UDP " + address);
    }
    // Asked of the socket, because with `port` 0 the system picks the number.
    boundPort = LoopbackAddress::portOf(fd.get());
}

std::vector<UdpSink::Datagram> UdpSink::receive(std::size_t count,
                                                std::chrono::milliseconds timeout) {
    std::vector<Datagram> datagrams;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (datagrams.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Each wait gets only the time left, so the timeout bounds the whole call; the result may
        // hold fewer than `count`.
        if (left.count() <= 0 || !receiveOne(datagrams, static_cast<int>(left.count()))) {
            break;
        }
    }
    return datagrams;
}

std::vector<UdpSink::Datagram> UdpSink::drain() {
    std::vector<Datagram> datagrams;
    while (receiveOne(datagrams, 0)) {
    }
    return datagrams;
}

bool UdpSink::receiveOne(std::vector<Datagram>& into, int waitMilliseconds) {
    pollfd waitFor{fd.get(), POLLIN, 0};
    if (::poll(&waitFor, 1, waitMilliseconds) <= 0) {
        return false;
    }
    Datagram datagram(MaxDatagramSize);
    const ssize_t size = ::recv(fd.get(), datagram.data(), datagram.size(), 0);
    // Only a negative size is a failure. Zero is a datagram without payload and is kept as an
    // empty entry.
    if (size < 0) {
        return false;
    }
    datagram.resize(static_cast<std::size_t>(size));
    into.push_back(std::move(datagram));
    return true;
}
