#include "DatagramSender.h"

#include "PingProtocol.h"

#include <asio/buffer.hpp>

#include <algorithm>
#include <array>
#include <cerrno>

#ifdef __linux__
#include <sys/socket.h>
#endif

namespace {

// Encoded once, on first use; the static keeps the bytes alive for the message headers that point
// at them.
const auto& pingBytes() {
    static const auto ping = EncodePingRequest(PingCode);
    return ping;
}

#ifdef __linux__
// At most this many datagrams go out in one sendmmsg; a connection's requests usually fit.
constexpr std::size_t SendBatch = 16;

// Gives up the socket's port: its next datagram leaves from a port the system picks afresh, at
// random. A router that saw a run's pings before a forward was made keeps tracking them to itself
// (and each ping from the same port renews that), so the client's next run's pings must not
// share their source port with those. Other clients' runs may: the router's entry names its
// client's address too.
void takeAFreshPortFor(asio::ip::udp::socket& socket, PortClients& clients,
                       const asio::ip::address& address) {
    if (clients.admit(address)) {
        return;
    }
    const sockaddr unspecified{.sa_family = AF_UNSPEC, .sa_data = {}};
    ::connect(socket.native_handle(), &unspecified, sizeof unspecified);
    clients.startOver(address);
}

// Sends what it can of `targets`; a datagram the system refuses is counted as failed and
// skipped, so the ones after it are still tried.
std::size_t sendBatch(asio::ip::udp::socket& socket,
                      std::span<const asio::ip::udp::endpoint> targets) {
    // The const_cast is there because iovec has no const form; sending only reads the bytes, so
    // all messages can share this one buffer.
    std::array<iovec, 1> ping{
        {{const_cast<std::uint8_t*>(pingBytes().data()), pingBytes().size()}}};
    std::array<mmsghdr, SendBatch> messages{};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto& header = messages[i].msg_hdr;
        header.msg_name = const_cast<asio::ip::udp::endpoint&>(targets[i]).data();
        header.msg_namelen = static_cast<socklen_t>(targets[i].size());
        header.msg_iov = ping.data();
        header.msg_iovlen = ping.size();
    }
    std::size_t sent = 0;
    std::size_t next = 0;
    while (next < targets.size()) {
        // sendmmsg reports an error only when the first message it is given fails; otherwise it
        // returns how many went out. With the second of three targets refused, the calls give 1,
        // -1 and 1: the failure skips that target, and two count as sent.
        const int count = ::sendmmsg(socket.native_handle(), messages.data() + next,
                                     static_cast<unsigned>(targets.size() - next), 0);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            next += static_cast<std::size_t>(count);
        } else if (errno != EINTR) {
            ++next;
        }
    }
    return sent;
}
#endif

} // namespace

DatagramSender::DatagramSender(asio::io_context& context)
    : v4(context)
    , v6(context) {
    // A family the system lacks fails here and is tried again on each send to it.
    std::error_code ignored;
    // Only the family of these default addresses matters here.
    openFor(asio::ip::address_v4(), ignored);
    openFor(asio::ip::address_v6(), ignored);
}

std::size_t DatagramSender::sendPings(const asio::ip::address& address,
                                      std::span<const std::uint16_t> ports) {
    std::error_code error;
    auto& family = openFor(address, error);
    if (error) {
        return 0;
    }
    auto& socket = family.socket;
    std::size_t sent = 0;
#ifdef __linux__
    takeAFreshPortFor(socket, family.clients, address);
    std::array<asio::ip::udp::endpoint, SendBatch> targets;
    for (std::size_t first = 0; first < ports.size(); first += SendBatch) {
        const auto batch = ports.subspan(first, std::min(SendBatch, ports.size() - first));
        std::transform(batch.begin(), batch.end(), targets.begin(), [&address](std::uint16_t port) {
            return asio::ip::udp::endpoint{address, port};
        });
        sent += sendBatch(socket, std::span(targets).first(batch.size()));
    }
#else
    for (const auto port : ports) {
        socket.send_to(asio::buffer(pingBytes()), {address, port}, 0, error);
        sent += error ? 0 : 1;
    }
#endif
    return sent;
}

DatagramSender::Family& DatagramSender::openFor(const asio::ip::address& address,
                                                std::error_code& error) {
    auto& family = address.is_v4() ? v4 : v6;
    if (!family.socket.is_open()) {
        family.socket.open(address.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(), error);
    }
    return family;
}
