// pt-floor: the least a server can do for a test run, as the floor port-test-server is measured
// against: per connection one accept4, reads until the end of the stream, one sendmmsg of the
// pings each read's requests ask for, one close. No limits, no log, no deadlines, no checks of
// the requested port beyond 1..65535. Each thread has its own epoll set and SO_REUSEPORT socket.
//
//   pt-floor --threads 2     prints "listening on 127.0.0.1:PORT", serves until killed
#include "PingProtocol.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Most events one epoll_wait hands over; with more sockets ready, the rest stay ready and come
// with the next wait.
constexpr int MaxEvents = 64;
constexpr std::size_t ReadSize = 512;
// Most requests one read can complete. Up to PingRequestSize - 1 bytes may be carried over from
// the read before, which adds at most one request to those that fit in ReadSize. The arrays in
// ping() have this size and are filled without a bounds check, so the two must change together.
constexpr std::size_t MaxPings = ReadSize / PingRequestSize + 1;

// Wrap the system call directly in this: errno is read here, so another call in between could
// replace the reason for the failure.
int check(int result, const char* what) {
    if (result < 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return result;
}

int listenOn(std::uint16_t port) {
    const int fd =
        check(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), "socket");
    const int on = 1;
    // Must come before bind, and on the first socket too: the kernel lets several sockets share a
    // port only if each one set the option before binding.
    check(::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), "SO_REUSEPORT");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 makes the kernel pick a free one, which portOf() then reads back.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), "bind");
    check(::listen(fd, SOMAXCONN), "listen");
    return fd;
}

std::uint16_t portOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    check(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), "getsockname");
    return ntohs(address.sin_port);
}

// State of one connection, found by its descriptor number. Between calls of ping(), partialSize
// stays below PingRequestSize, and partial holds the start of a request that was split over two
// reads.
struct Peer {
    sockaddr_in address{};
    std::array<std::uint8_t, PingRequestSize> partial{};
    std::size_t partialSize = 0;
    bool watched = false;
};

// One event loop with its own listener, epoll set, UDP socket and peers, so threads share no
// changing state and need no locks. The epoll set is level-triggered: a socket left with unread
// data is reported again.
class FloorThread {
public:
    explicit FloorThread(int listener)
        : listener(listener)
        , epoll(check(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1"))
        , sender(check(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), "socket")) {
        // The set must exist by now. It does, because members are initialised in the order they
        // are declared.
        watch(listener);
    }

    [[noreturn]] void run() {
        std::array<epoll_event, MaxEvents> events{};
        for (;;) {
            // An interrupted wait returns -1, the inner loop then runs zero times, and the wait
            // starts over.
            const int ready = ::epoll_wait(epoll, events.data(), MaxEvents, -1);
            for (int i = 0; i < ready; ++i) {
                const int fd = events[static_cast<std::size_t>(i)].data.fd;
                if (fd == listener) {
                    acceptAll();
                } else {
                    serve(fd);
                }
            }
        }
    }

private:
    void watch(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        check(::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event), "epoll_ctl");
    }

    // Takes connections until accept4 fails, which ends only because the listener is non-blocking.
    void acceptAll() {
        for (;;) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return; // EAGAIN, or a peer that gave up
            }
            // Descriptors index the vector: descriptor 9 needs ten entries. Growing may move the
            // peers, so serve() takes its reference afterwards.
            if (peers.size() <= static_cast<std::size_t>(fd)) {
                peers.resize(static_cast<std::size_t>(fd) + 1);
            }
            // The kernel reuses descriptor numbers, so what an earlier connection left here, a
            // half request or the watched flag, has to go.
            peers[static_cast<std::size_t>(fd)] = Peer{address, {}, 0, false};
            // Reads at once, as the requests may have arrived already. A connection that also ends
            // within this call never costs an epoll_ctl.
            serve(fd);
        }
    }

    void serve(int fd) {
        auto& peer = peers[static_cast<std::size_t>(fd)];
        std::array<std::uint8_t, ReadSize> bytes{};
        for (;;) {
            const auto size = ::recv(fd, bytes.data(), bytes.size(), 0);
            if (size > 0) {
                ping(peer, std::span(bytes).first(static_cast<std::size_t>(size)));
                continue;
            }
            if (size < 0 && errno == EAGAIN) {
                // Joins the epoll set the first time there is nothing to read. Adding it a second
                // time would fail with EEXIST, and check() would throw.
                if (!peer.watched) {
                    peer.watched = true;
                    watch(fd);
                }
                return;
            }
            ::close(fd); // end of stream or error; the close also leaves the epoll set
            return;
        }
    }

    void ping(Peer& peer, std::span<const std::uint8_t> bytes) {
        std::array<sockaddr_in, MaxPings> targets{};
        std::array<mmsghdr, MaxPings> messages{};
        std::size_t count = 0;
        for (const auto byte : bytes) {
            // Requests are put together byte by byte, so it does not matter where a read cuts
            // them.
            peer.partial[peer.partialSize++] = byte;
            if (peer.partialSize < PingRequestSize) {
                continue;
            }
            peer.partialSize = 0;
            const auto port = DecodePingRequest(peer.partial);
            if (port < 1 || port > 65535) {
                continue;
            }
            // The ping goes to the address the connection came from; the request chooses only the
            // port.
            targets[count] = peer.address;
            targets[count].sin_port = htons(static_cast<std::uint16_t>(port));
            // The headers hold pointers into targets, so both arrays must live until sendmmsg
            // returns.
            messages[count].msg_hdr.msg_name = &targets[count];
            messages[count].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[count].msg_hdr.msg_iov = &pingVector;
            messages[count].msg_hdr.msg_iovlen = 1;
            ++count;
        }
        if (count > 0) {
            ::sendmmsg(sender, messages.data(), static_cast<unsigned>(count), 0);
        }
    }

    inline static const auto pingBytes = EncodePingRequest(PingCode);
    // iov_base is not const, hence the cast; sending only reads the bytes. All messages can share
    // this one vector because every ping has the same payload.
    inline static iovec pingVector{const_cast<std::uint8_t*>(pingBytes.data()), pingBytes.size()};

    int listener;
    int epoll;
    int sender;
    std::vector<Peer> peers;
};

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"pt-floor: the least a server can do for a test run"};
    unsigned threads = 2;
    app.add_option("--threads", threads, "threads, each with its own listening socket")
        ->check(CLI::Range(1u, 64u));
    CLI11_PARSE(app, argc, argv);

    // The first socket finds the port and the others join it: with 2 threads the loop below adds
    // one more.
    std::vector<int> listeners{listenOn(0)};
    const auto port = portOf(listeners.front());
    while (listeners.size() < threads) {
        listeners.push_back(listenOn(port));
    }
    std::printf("listening on 127.0.0.1:%u\n", port);
    // All sockets listen by now, so whoever reads the line can connect at once. Without the flush
    // it could stay in the buffer when stdout is a pipe.
    std::fflush(stdout);
    std::vector<std::jthread> running;
    for (const int listener : listeners) {
        running.emplace_back([listener] { FloorThread(listener).run(); });
    }
}
