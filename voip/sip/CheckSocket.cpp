/*
 * Gives the SIP check its IPv4 sockets and address lookups, with failures mostly told as text in
 * `failure`. The constructor binds, and the caller asks open() before going on. The descriptor is
 * non-blocking, so waiting happens in waitFor, which connect and receive share and which watches
 * both the deadline and the cancel flag. Sending does not wait at all.
 */
#include "CheckSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// How often a wait looks at the cancel flag.
constexpr std::chrono::milliseconds CancelPoll{50};

// Reads errno, so it must run before another system call can change it.
std::string systemError(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

std::optional<sockaddr_in> resolveIpv4(const std::string& host, std::uint16_t port,
                                       std::string& failure) {
    addrinfo hints{};
    // Limited to IPv4, which makes it right to copy the result into a sockaddr_in below. Naming
    // one socket type keeps an address from being listed once for each type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0) {
        failure = "cannot find " + host + ": " + gai_strerror(error);
        return std::nullopt;
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    // The lookup was given no service, so the port is filled in here, in network byte order.
    address.sin_port = htons(port);
    return address;
}

// Connecting a UDP socket sends nothing; it makes the system choose a route and with it a local
// address, which getsockname then reads. No answer from the server is needed.
std::optional<in_addr> localAddressTowards(const sockaddr_in& server) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    const bool found =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0;
    ::close(fd);
    return found ? std::optional(local.sin_addr) : std::nullopt;
}

std::string addressText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

CheckSocket::CheckSocket(int type, std::uint16_t localPort, std::string& failure) {
    fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        failure = systemError("no socket");
        return;
    }
    // A TCP port left waiting by a connection before is taken again; a UDP port is never
    // shared, so a phone on the port keeps its datagrams.
    const int on = 1;
    // Set before bind, which is the call that looks at it.
    if (type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // The text is made before the close, while errno still belongs to bind. Setting fd to -1
        // afterwards makes open() false and keeps the destructor from closing it again.
        failure = errno == EADDRINUSE
                      ? "port " + std::to_string(localPort) + " is in use on this machine"
                      : systemError("cannot use port " + std::to_string(localPort));
        ::close(fd);
        fd = -1;
    }
}

CheckSocket::~CheckSocket() {
    if (fd >= 0)
        ::close(fd);
}

// Tells which port the system picked when the constructor was given 0.
std::uint16_t CheckSocket::localPort() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

// Waits until one of `events` is there. poll also reports errors and hang-ups unasked, so Ready
// means that the next call will not block, not that it will succeed.
WaitEnd CheckSocket::waitFor(short events, const CheckWait& wait) const {
    for (;;) {
        if (wait.cancel.load())
            return WaitEnd::Cancelled;
        const auto left = wait.until - CheckClock::now();
        if (left <= CheckClock::duration::zero())
            return WaitEnd::TimedOut;
        // With 120 ms left the waits are 50, 50 and 20 ms, with a look at the cancel flag before
        // each. Rounding up to whole milliseconds keeps a tiny rest from turning into a busy loop.
        const auto slice = std::min<CheckClock::duration>(left, CancelPoll);
        pollfd watched{fd, events, 0};
        const int ready =
            poll(&watched, 1,
                 static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (ready > 0)
            return WaitEnd::Ready;
        // A signal only interrupts the wait; the loop goes on with the time that is left.
        if (ready < 0 && errno != EINTR)
            return WaitEnd::Failed;
    }
}

WaitEnd CheckSocket::connect(const sockaddr_in& peer, const CheckWait& wait, std::string& failure) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return WaitEnd::Ready;
    // EINPROGRESS is the normal start of a non-blocking connect; any other error is final.
    if (errno != EINPROGRESS) {
        failure = systemError("cannot connect");
        return WaitEnd::Failed;
    }
    const auto end = waitFor(POLLOUT, wait);
    if (end == WaitEnd::TimedOut)
        failure = "no connection within the time allowed";
    if (end != WaitEnd::Ready)
        return end;
    // The socket turns writable when the attempt is over, also when it was refused. SO_ERROR holds
    // the outcome, 0 for a connection.
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
        failure = std::string("cannot connect: ") + std::strerror(error);
        return WaitEnd::Failed;
    }
    return WaitEnd::Ready;
}

bool CheckSocket::send(std::string_view bytes, std::string& failure) {
    // A few kilobytes at most, which the socket's buffer takes at once.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // A partial send counts as failure: the rest is not sent later, and the peer would be left
    // with a broken message.
    if (sent == static_cast<ssize_t>(bytes.size()))
        return true;
    failure = sent < 0 ? systemError("cannot send") : "the message did not fit the socket";
    return false;
}

bool CheckSocket::sendTo(std::string_view bytes, const sockaddr_in& peer, std::string& failure) {
    if (::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
                 sizeof peer) == static_cast<ssize_t>(bytes.size()))
        return true;
    failure = systemError("cannot send");
    return false;
}

// Ready does not promise new bytes, so callers look at `into` and `ended`. `ended` is written only
// after a read that worked and must be set to false before the first call.
WaitEnd CheckSocket::receive(std::string& into, const CheckWait& wait, bool& ended) {
    const auto end = waitFor(POLLIN, wait);
    if (end != WaitEnd::Ready)
        return end;
    // Large enough for any UDP datagram, so none is cut; a TCP stream may need several calls.
    char buffer[65536];
    const ssize_t size = ::recv(fd, buffer, sizeof buffer, 0);
    // Readiness can turn out false. Ready with nothing appended tells the caller to wait again.
    if (size < 0)
        return errno == EAGAIN || errno == EINTR ? WaitEnd::Ready : WaitEnd::Failed;
    ended = size == 0;
    into.append(buffer, static_cast<std::size_t>(size));
    return WaitEnd::Ready;
}

void CheckSocket::shutdownSending() {
    ::shutdown(fd, SHUT_WR);
}

void CheckSocket::abort() {
    // Lingering switched on with a time of 0 makes close drop the TCP connection with a reset,
    // skipping the TIME_WAIT state.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    // The object stays usable for open(), and the destructor finds nothing left to close.
    fd = -1;
}
