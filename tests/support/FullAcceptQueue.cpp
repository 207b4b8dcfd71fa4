#include "FullAcceptQueue.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

// On loopback a handshake with room completes at once; one without gets no answer in this time.
constexpr int HandshakeWaitMs = 200;
// How often the queue looks for a client's dropped handshake.
constexpr std::chrono::milliseconds LookEvery{10};
// In /proc/net/tcp: 127.0.0.1, and the state of a socket whose handshake waits for its answer.
constexpr std::string_view Loopback = "0100007F";
constexpr unsigned SynSent = 0x02;

// A connection to 127.0.0.1:`port`, or -1 when its handshake was dropped.
int connectOrDropped(std::uint16_t port) {
    const LoopbackAddress to("127.0.0.1", port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open a socket");
    if (::connect(fd, to.get(), to.size()) != 0 && errno != EINPROGRESS) {
        const std::system_error error(errno, std::generic_category(), "cannot connect");
        ::close(fd);
        throw error;
    }
    pollfd made{fd, POLLOUT, 0};
    if (::poll(&made, 1, HandshakeWaitMs) > 0)
        return fd;
    ::close(fd);
    return -1;
}

// Whether a socket waits for the answer to its handshake with 127.0.0.1:`port`.
bool handshakeUnansweredTo(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = remote.find(':');
        if (colon != std::string::npos && remote.substr(0, colon) == Loopback &&
            std::stoul(remote.substr(colon + 1), nullptr, 16) == port &&
            std::stoul(state, nullptr, 16) == SynSent)
            return true;
    }
    return false;
}

} // namespace

FullAcceptQueue::FullAcceptQueue()
    : listener_(ListenOnLoopback(0))
    , port_(LoopbackAddress::portOf(listener_)) {
    // Filled until the system drops a handshake of its own.
    for (int fd = connectOrDropped(port_); fd >= 0; fd = connectOrDropped(port_))
        own_.push_back(fd);
}

FullAcceptQueue::~FullAcceptQueue() {
    for (const int fd : own_)
        ::close(fd);
    ::close(listener_);
}

bool FullAcceptQueue::waitForADroppedHandshake(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!handshakeUnansweredTo(port_)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(LookEvery);
    }
    return true;
}

bool FullAcceptQueue::admitAfterADroppedHandshake(std::chrono::milliseconds limit) {
    if (!waitForADroppedHandshake(limit))
        return false;
    // The queue's own connections came first, so they are the first to be taken off it.
    for (std::size_t taken = 0; taken < own_.size(); ++taken) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            ::close(connection);
    }
    return true;
}
