#include "FullAcceptQueue.h"

#include "LoopbackAddress.h"
#include "LoopbackPorts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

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

// A connection to 127.0.0.1:`port`, or none when its handshake was dropped.
Descriptor connectOrDropped(std::uint16_t port) {
    const LoopbackAddress to("127.0.0.1", port);
    Descriptor fd = Descriptor::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK);
    if (::connect(fd.get(), to.get(), to.size()) != 0 && errno != EINPROGRESS)
        throw std::system_error(errno, std::generic_category(), "cannot connect");
    pollfd made{fd.get(), POLLOUT, 0};
    if (::poll(&made, 1, HandshakeWaitMs) > 0)
        return fd;
    return {};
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
    , port_(LoopbackAddress::portOf(listener_.get())) {
    // Filled until the system drops a handshake of its own.
    for (Descriptor fd = connectOrDropped(port_); fd; fd = connectOrDropped(port_))
        own_.push_back(std::move(fd));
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
        const Descriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    return true;
}
