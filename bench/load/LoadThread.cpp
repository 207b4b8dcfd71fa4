#include "LoadThread.h"

#include "PingProtocol.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Tags of epoll events: the slot's index times 8, plus 0 for its TCP socket or 1..4 for a UDP
// port.
constexpr std::uint64_t TagsPerSlot = 8;
// A run still unfinished after this counts as failed; loopback runs take far less.
constexpr auto RunTimeout = std::chrono::seconds(2);
// A failed slot waits this long before its next connection, so an absent server is not hammered.
constexpr auto RetryPause = std::chrono::milliseconds(10);
// Both the longest epoll wait and the time between sweeps, so it also bounds how long an idle loop
// takes to notice Stop.
constexpr int DeadlineCheckMs = 50;
constexpr std::string_view HttpRequest = "GET / HTTP/1.0\r\n\r\n";

[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

Descriptor udpSocketOnAnyAddress(std::uint16_t& port) {
    Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) {
        throwSystemError("UDP socket");
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof any;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&any), &size) != 0) {
        throwSystemError("bind UDP port");
    }
    port = ntohs(any.sin_port);
    return socket;
}

void discardDatagrams(int socket) {
    std::uint8_t buffer[64];
    // An empty datagram gives 0 and is also taken; only an error such as EAGAIN ends the loop.
    while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
}

} // namespace

LoadThread::LoadThread(LoadMode mode, const sockaddr_in& target, unsigned connections,
                       std::uint32_t firstSource, const std::atomic<LoadPhase>& phase)
    : mode_(mode)
    , target_(target)
    , phase_(phase)
    , sources_(firstSource)
    , epoll_(::epoll_create1(EPOLL_CLOEXEC))
    , slots_(connections) {
    if (!epoll_) {
        throwSystemError("epoll_create1");
    }
    if (mode_ != LoadMode::Http) {
        for (std::size_t index = 0; index < slots_.size(); ++index) {
            openUdpPorts(slots_[index], index);
        }
    }
}

void LoadThread::openUdpPorts(Slot& slot, std::size_t index) {
    for (int port = 0; port < PortsPerRun; ++port) {
        slot.udp[port] = udpSocketOnAnyAddress(slot.ports[port]);
        watch(slot.udp[port].get(), EPOLLIN, index * TagsPerSlot + 1 + port, EPOLL_CTL_ADD);
    }
}

void LoadThread::watch(int socket, std::uint32_t events, std::uint64_t tag, int operation) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = tag;
    if (::epoll_ctl(epoll_.get(), operation, socket, &event) != 0) {
        throwSystemError("epoll_ctl");
    }
}

void LoadThread::run() {
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        start(index);
    }
    epoll_event events[256];
    auto nextCheck = Clock::now();
    while (phase_.load(std::memory_order_relaxed) != LoadPhase::Stop) {
        const int count = ::epoll_wait(epoll_.get(), events, std::size(events), DeadlineCheckMs);
        if (count < 0 && errno != EINTR) {
            throwSystemError("epoll_wait");
        }
        for (int n = 0; n < count; ++n) {
            const std::uint64_t tag = events[n].data.u64;
            const std::size_t index = tag / TagsPerSlot;
            const auto socket = static_cast<int>(tag % TagsPerSlot);
            if (socket == 0) {
                onTcp(index, events[n].events);
            } else {
                onDatagrams(index, socket - 1);
            }
        }
        if (Clock::now() >= nextCheck) {
            checkDeadlines();
            nextCheck = Clock::now() + std::chrono::milliseconds(DeadlineCheckMs);
        }
    }
}

void LoadThread::start(std::size_t index) {
    Slot& slot = slots_[index];
    slot.busy = true;
    slot.requestSent = false;
    slot.closedByServer = false;
    slot.datagrams = 0;
    slot.bytesRead = 0;
    slot.started = Clock::now();
    for (const Descriptor& socket : slot.udp) {
        if (socket) {
            discardDatagrams(socket.get());
        }
    }
    slot.tcp.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!slot.tcp) {
        fail(index);
        return;
    }
    // The source port is chosen at connect time, by the whole 4-tuple, so each source address
    // offers all its ephemeral ports.
    const int on = 1;
    ::setsockopt(slot.tcp.get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    const sockaddr_in source = sources_.next();
    if (::bind(slot.tcp.get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(slot.tcp.get(), reinterpret_cast<const sockaddr*>(&target_), sizeof target_) !=
             0 &&
         errno != EINPROGRESS)) {
        fail(index);
        return;
    }
    watch(slot.tcp.get(), EPOLLOUT, index * TagsPerSlot, EPOLL_CTL_ADD);
}

void LoadThread::onTcp(std::size_t index, std::uint32_t events) {
    Slot& slot = slots_[index];
    if (!slot.tcp) {
        return;
    }
    if (!slot.requestSent) {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(slot.tcp.get(), SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0 || (events & EPOLLERR) != 0) {
            fail(index);
            return;
        }
        sendRequest(index);
    } else {
        readResponse(index);
    }
    finishIfDone(index);
}

void LoadThread::sendRequest(std::size_t index) {
    Slot& slot = slots_[index];
    std::string request;
    if (mode_ != LoadMode::Http) {
        for (const std::uint16_t port : slot.ports) {
            const auto bytes = EncodePingRequest(port);
            request.append(bytes.begin(), bytes.end());
        }
    } else {
        request = HttpRequest;
    }
    if (::send(slot.tcp.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        fail(index);
        return;
    }
    if (mode_ != LoadMode::Http) {
        ::shutdown(slot.tcp.get(), SHUT_WR);
        slot.halfClosed = Clock::now();
    }
    slot.requestSent = true;
    watch(slot.tcp.get(), EPOLLIN, index * TagsPerSlot, EPOLL_CTL_MOD);
}

void LoadThread::readResponse(std::size_t index) {
    Slot& slot = slots_[index];
    char buffer[512];
    for (;;) {
        const ssize_t size = ::recv(slot.tcp.get(), buffer, sizeof buffer, 0);
        if (size > 0) {
            slot.bytesRead += static_cast<std::uint64_t>(size);
        } else if (size == 0) {
            slot.closedByServer = true;
            closeTcp(slot);
            return;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (errno == ECONNRESET && mode_ == LoadMode::Refused && slot.bytesRead > 0) {
            // The server closes with the requests unread, which resets the connection after the
            // notice.
            slot.closedByServer = true;
            closeTcp(slot);
            return;
        } else if (errno != EINTR) {
            fail(index);
            return;
        }
    }
}

void LoadThread::onDatagrams(std::size_t index, int port) {
    Slot& slot = slots_[index];
    std::uint8_t buffer[64];
    while (::recv(slot.udp[port].get(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
        if (slot.busy && ++slot.datagrams == PortsPerRun) {
            slot.lastDatagram = Clock::now();
        }
    }
    finishIfDone(index);
}

bool LoadThread::served(const Slot& slot) const {
    return slot.closedByServer && mode_ == LoadMode::Refused && slot.bytesRead == 0;
}

// Called after both TCP and UDP events, since the server's close and the last datagram can come in
// either order.
void LoadThread::finishIfDone(std::size_t index) {
    Slot& slot = slots_[index];
    if (slot.busy && served(slot)) {
        fail(index);
        return;
    }
    // A run with only three datagrams, or an HTTP close without a single byte, is not done and
    // stays busy until checkDeadlines() fails it.
    const bool done =
        slot.busy && slot.closedByServer &&
        (mode_ == LoadMode::Runs ? slot.datagrams >= PortsPerRun : slot.bytesRead > 0);
    if (!done) {
        return;
    }
    slot.busy = false;
    // The phase at the end decides: an exchange begun in warmup and finished in Measure counts,
    // one that finishes after Stop does not.
    const LoadPhase phase = phase_.load(std::memory_order_relaxed);
    if (phase == LoadPhase::Measure) {
        completed_.fetch_add(1, std::memory_order_relaxed);
        if (mode_ == LoadMode::Runs) {
            const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(
                slot.lastDatagram - slot.halfClosed);
            latencies_.push_back(static_cast<std::uint32_t>(latency.count()));
        }
    }
    if (phase != LoadPhase::Stop) {
        // start() only sets the connect going and never calls back here, so exchanges do not nest
        // on the stack.
        start(index);
    }
}

// Leaves the restart to checkDeadlines(), so the real pause is RetryPause or longer, depending on
// when the next sweep comes.
void LoadThread::fail(std::size_t index) {
    Slot& slot = slots_[index];
    closeTcp(slot);
    slot.busy = false;
    slot.restartAt = Clock::now() + RetryPause;
    if (phase_.load(std::memory_order_relaxed) == LoadPhase::Measure) {
        failed_.fetch_add(1, std::memory_order_relaxed);
    }
}

void LoadThread::closeTcp(Slot& slot) {
    slot.tcp.reset();
}

void LoadThread::checkDeadlines() {
    const auto now = Clock::now();
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        Slot& slot = slots_[index];
        // fail() moves restartAt into the future, so a slot timed out here is started by a later
        // sweep, not by this one.
        if (slot.busy && now - slot.started > RunTimeout) {
            fail(index);
        } else if (!slot.busy && now >= slot.restartAt) {
            start(index);
        }
    }
}
