#include "IdleConnections.h"

#include "ProcessStats.h"
#include "SourceAddresses.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <thread>
#include <unordered_map>

namespace {

constexpr auto ConnectTimeout = std::chrono::seconds(20);
constexpr auto AcceptTimeout = std::chrono::seconds(10);
constexpr auto PollInterval = std::chrono::milliseconds(20);
// Connects in flight at once: less than the listen backlog, so no SYN waits for a retry.
constexpr std::size_t Batch = 500;

Descriptor startConnect(const sockaddr_in& source, const sockaddr_in& target) {
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) {
        return {};
    }
    const int on = 1;
    ::setsockopt(socket.get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
        (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
         errno != EINPROGRESS)) {
        return {};
    }
    return socket;
}

// Waits until every socket in `pending` has connected or failed; returns those that connected.
// The others, failed or still unsettled at the deadline, are closed.
std::vector<Descriptor> awaitConnected(int epoll, std::vector<Descriptor> pending,
                                       std::chrono::steady_clock::time_point deadline) {
    std::unordered_map<int, Descriptor> unsettled;
    for (Descriptor& socket : pending) {
        epoll_event event{};
        event.events = EPOLLOUT;
        event.data.fd = socket.get();
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, socket.get(), &event);
        unsettled.emplace(socket.get(), std::move(socket));
    }
    std::vector<Descriptor> connected;
    epoll_event events[256];
    while (!unsettled.empty() && std::chrono::steady_clock::now() < deadline) {
        const int count = ::epoll_wait(epoll, events, std::size(events), 100);
        for (int n = 0; n < count; ++n) {
            const int socket = events[n].data.fd;
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
            const auto settled = unsettled.find(socket);
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0) {
                connected.push_back(std::move(settled->second));
            }
            unsettled.erase(settled);
        }
    }
    return connected;
}

} // namespace

std::size_t IdleConnections::open(const sockaddr_in& target, std::size_t count) {
    const Descriptor epoll(::epoll_create1(EPOLL_CLOEXEC));
    const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout;
    SourceAddresses sources;
    while (sockets_.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::vector<Descriptor> pending;
        while (pending.size() < Batch && sockets_.size() + pending.size() < count) {
            Descriptor socket = startConnect(sources.next(), target);
            if (!socket) {
                break;
            }
            pending.push_back(std::move(socket));
        }
        if (pending.empty()) {
            break;
        }
        std::vector<Descriptor> connected =
            awaitConnected(epoll.get(), std::move(pending), deadline);
        sockets_.insert(sockets_.end(), std::make_move_iterator(connected.begin()),
                        std::make_move_iterator(connected.end()));
    }
    return sockets_.size();
}

std::uint64_t waitForAccepted(const std::vector<pid_t>& pids, std::uint64_t before,
                              std::uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + AcceptTimeout;
    std::uint64_t accepted = 0;
    for (;;) {
        const std::uint64_t now = ProcessStats::openFiles(pids);
        // The processes may hold fewer descriptors than before, and the unsigned difference would
        // then wrap to a huge number.
        accepted = now > before ? now - before : 0;
        if (accepted >= count || std::chrono::steady_clock::now() >= deadline) {
            return accepted;
        }
        std::this_thread::sleep_for(PollInterval);
    }
}
