// pt-ping-send: what a run's pings cost one worker, sent as the server sends them (its
// DatagramSender) against the same sendmmsg from one socket that keeps its port. The server's
// way twice: one client running again and again (a fresh source port for each run) and 64
// clients taking turns (a port serves each once, so a fresh one every 64 runs). Four loopback
// sinks per client take the four pings of each run; the ways take turns in slices, and only the
// sends are timed.
//
// The kept port sends both ways too, so each pair differs only in the port.
//
//   pt-ping-send --seconds 3     prints "fresh_runs_per_s=N fixed_runs_per_s=N
//                                clients_runs_per_s=N fixed_clients_runs_per_s=N"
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
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RunsPerSlice = 2000;
constexpr std::size_t PingsPerRun = 4;
constexpr int ClientsInTurn = 64;

class Sinks {
public:
    explicit Sinks(asio::io_context& context,
                   const asio::ip::address& address = asio::ip::address_v4::loopback())
        : address(address) {
        for (std::size_t i = 0; i < PingsPerRun; ++i) {
            sockets[i].emplace(context, asio::ip::udp::endpoint{address, 0});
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

    asio::ip::address address;
    std::array<std::optional<asio::ip::udp::socket>, PingsPerRun> sockets;
    std::array<std::uint16_t, PingsPerRun> ports{};
};

// Clients 127.0.2.1 to 127.0.2.64, each with sinks of its own.
std::vector<Sinks> clientsInTurn(asio::io_context& context) {
    std::vector<Sinks> clients;
    clients.reserve(ClientsInTurn);
    for (int client = 1; client <= ClientsInTurn; ++client) {
        clients.emplace_back(context,
                             asio::ip::make_address_v4("127.0.2." + std::to_string(client)));
    }
    return clients;
}

// The floor's way: one socket, its port kept, the run's pings in one sendmmsg.
class FixedPortSender {
public:
    FixedPortSender()
        : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        for (std::size_t i = 0; i < PingsPerRun; ++i) {
            targets[i].sin_family = AF_INET;
            messages[i].msg_hdr.msg_name = &targets[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[i].msg_hdr.msg_iov = &ping;
            messages[i].msg_hdr.msg_iovlen = 1;
        }
    }

    void send(const Sinks& to) {
        for (std::size_t i = 0; i < PingsPerRun; ++i) {
            targets[i].sin_addr.s_addr = htonl(to.address.to_v4().to_uint());
            targets[i].sin_port = htons(to.ports[i]);
        }
        ::sendmmsg(fd.get(), messages.data(), PingsPerRun, 0);
    }

private:
    inline static const auto pingBytes = EncodePingRequest(PingCode);
    iovec ping{const_cast<std::uint8_t*>(pingBytes.data()), pingBytes.size()};
    Descriptor fd;
    std::array<sockaddr_in, PingsPerRun> targets{};
    std::array<mmsghdr, PingsPerRun> messages{};
};

// `send(run)` sends run `run` and names the sinks it went to.
template <typename Send> Clock::duration timeSlice(Send&& send) {
    Clock::duration spent{};
    for (int run = 0; run < RunsPerSlice; ++run) {
        const auto start = Clock::now();
        Sinks& sinks = send(run);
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
    auto clients = clientsInTurn(context);
    DatagramSender fresh(context);
    DatagramSender inTurn(context);
    FixedPortSender fixed;
    Clock::duration freshTime{};
    Clock::duration fixedTime{};
    Clock::duration clientsTime{};
    Clock::duration fixedClientsTime{};
    long runs = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    const auto sendTo = [](DatagramSender& sender, Sinks& to) -> Sinks& {
        sender.sendPings(to.address, to.ports);
        return to;
    };
    const auto sendFixedTo = [&fixed](Sinks& to) -> Sinks& {
        fixed.send(to);
        return to;
    };
    while (Clock::now() < end) {
        freshTime += timeSlice([&](int) -> Sinks& { return sendTo(fresh, sinks); });
        clientsTime += timeSlice(
            [&](int run) -> Sinks& { return sendTo(inTurn, clients[run % ClientsInTurn]); });
        fixedTime += timeSlice([&](int) -> Sinks& { return sendFixedTo(sinks); });
        fixedClientsTime +=
            timeSlice([&](int run) -> Sinks& { return sendFixedTo(clients[run % ClientsInTurn]); });
        runs += RunsPerSlice;
    }
    const auto perSecond = [runs](Clock::duration time) {
        return static_cast<double>(runs) / std::chrono::duration<double>(time).count();
    };
    std::printf("fresh_runs_per_s=%.0f fixed_runs_per_s=%.0f clients_runs_per_s=%.0f "
                "fixed_clients_runs_per_s=%.0f\n",
                perSecond(freshTime), perSecond(fixedTime), perSecond(clientsTime),
                perSecond(fixedClientsTime));
}
