// pt-ping-send: what a run's pings cost one worker, sent as the server sends them (its
// DatagramSender, a fresh source port for each run) against the same sendmmsg from one socket
// that keeps its port. Four loopback sinks take the four pings of each run; the two ways take
// turns in slices, and only the sends are timed.
//
//   pt-ping-send --seconds 3     prints "fresh_runs_per_s=N fixed_runs_per_s=N"
#include "DatagramSender.h"
#include "Descriptor.h"
#include "PingProtocol.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RunsPerSlice = 2000;
constexpr std::size_t PingsPerRun = 4;

class Sinks {
public:
    explicit Sinks(asio::io_context& context) {
        for (std::size_t i = 0; i < PingsPerRun; ++i) {
            sockets[i].emplace(context,
                               asio::ip::udp::endpoint{asio::ip::address_v4::loopback(), 0});
            ports[i] = sockets[i]->local_endpoint().port();
        }
    }

    // Reads what came, untimed, so no sink's buffer fills and drops.
    void drain() {
        std::array<std::uint8_t, 16> bytes{};
        for (auto& socket : sockets) {
            while (::recv(socket->native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT) > 0) {
            }
        }
    }

    std::array<std::optional<asio::ip::udp::socket>, PingsPerRun> sockets;
    std::array<std::uint16_t, PingsPerRun> ports{};
};

// The floor's way: one socket, its port kept, the run's pings in one sendmmsg.
class FixedPortSender {
public:
    explicit FixedPortSender(const std::array<std::uint16_t, PingsPerRun>& ports)
        : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        for (std::size_t i = 0; i < PingsPerRun; ++i) {
            targets[i].sin_family = AF_INET;
            targets[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            targets[i].sin_port = htons(ports[i]);
            messages[i].msg_hdr.msg_name = &targets[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[i].msg_hdr.msg_iov = &ping;
            messages[i].msg_hdr.msg_iovlen = 1;
        }
    }

    void send() { ::sendmmsg(fd.get(), messages.data(), PingsPerRun, 0); }

private:
    inline static const auto pingBytes = EncodePingRequest(PingCode);
    iovec ping{const_cast<std::uint8_t*>(pingBytes.data()), pingBytes.size()};
    Descriptor fd;
    std::array<sockaddr_in, PingsPerRun> targets{};
    std::array<mmsghdr, PingsPerRun> messages{};
};

template <typename Send> Clock::duration timeSlice(Sinks& sinks, Send&& send) {
    Clock::duration spent{};
    for (int run = 0; run < RunsPerSlice; ++run) {
        const auto start = Clock::now();
        send();
        spent += Clock::now() - start;
        sinks.drain();
    }
    return spent;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"pt-ping-send: a run's pings from one worker, fresh source port or fixed"};
    double seconds = 3;
    app.add_option("--seconds", seconds, "time spent sending, both ways together")
        ->check(CLI::Range(0.1, 600.0));
    CLI11_PARSE(app, argc, argv);

    asio::io_context context;
    Sinks sinks(context);
    DatagramSender fresh(context);
    FixedPortSender fixed(sinks.ports);
    Clock::duration freshTime{};
    Clock::duration fixedTime{};
    long runs = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        freshTime += timeSlice(
            sinks, [&] { fresh.sendPings(asio::ip::address_v4::loopback(), sinks.ports); });
        fixedTime += timeSlice(sinks, [&] { fixed.send(); });
        runs += RunsPerSlice;
    }
    const auto perSecond = [runs](Clock::duration time) {
        return static_cast<double>(runs) / std::chrono::duration<double>(time).count();
    };
    std::printf("fresh_runs_per_s=%.0f fixed_runs_per_s=%.0f\n", perSecond(freshTime),
                perSecond(fixedTime));
}
