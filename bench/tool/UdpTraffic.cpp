/*
 * Measures and generates loopback UDP load. One half sums the kernel's drop counters for a port
 * from the /proc/net tables; the other sends pings over a connected socket, either in a burst or
 * held to a window by a counter that the receiving side advances.
 */
#include "UdpTraffic.h"

#include "PingProtocol.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Reads errno, so it must be called before anything else can overwrite the failed call's value.
[[noreturn]] void throwSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in ipv4(std::uint32_t host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    return address;
}

// The local port of a row of /proc/net/udp or udp6: the hex digits after the address's colon.
std::uint16_t localPort(const std::string& localAddress) {
    // "0100007F:1F90" gives 0x1F90, port 8080.
    return static_cast<std::uint16_t>(
        std::stoul(localAddress.substr(localAddress.rfind(':') + 1), nullptr, 16));
}

std::uint64_t dropsIn(const char* table, std::uint16_t port) {
    std::ifstream rows(table);
    std::string row;
    // Skips the heading row, whose "local_address" is no hex number and would make std::stoul
    // throw.
    std::getline(rows, row);
    std::uint64_t drops = 0;
    while (std::getline(rows, row)) {
        std::istringstream fields(row);
        std::string slot;
        std::string local;
        fields >> slot >> local;
        if (localPort(local) != port) {
            continue;
        }
        std::string field;
        std::string last;
        while (fields >> field) {
            last = field;
        }
        // Drops is the row's last column, so the last field read is the count; several sockets on
        // one port add up.
        drops += std::stoull(last);
    }
    return drops;
}

} // namespace

std::uint64_t udpDrops(std::uint16_t port) {
    return dropsIn("/proc/net/udp", port) + dropsIn("/proc/net/udp6", port);
}

PingSender::PingSender(std::uint16_t port)
    : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in target = ipv4(INADDR_LOOPBACK, port);
    // Connecting a UDP socket sends nothing; it fixes the destination, so sendOne can use send
    // without an address.
    if (!socket_ ||
        ::connect(socket_.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        throwSystemError("UDP sender");
    }
}

void PingSender::sendOne() {
    // A ping datagram carries the same 4-byte encoding as a request.
    static const auto ping = EncodePingRequest(PingCode);
    ::send(socket_.get(), ping.data(), ping.size(), 0);
}

void PingSender::burst(int count) {
    for (int n = 0; n < count; ++n) {
        sendOne();
    }
}

std::uint64_t PingSender::paced(std::chrono::duration<double> duration, std::uint64_t window,
                                const std::atomic<std::uint64_t>& handled) {
    const auto end = std::chrono::steady_clock::now() + duration;
    std::uint64_t sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        // With a window of 64, 100 sent and 36 handled, it yields until handled reaches 37. The
        // subtraction is unsigned, so `handled` must count from zero for this call: if it exceeded
        // `sent`, the difference would wrap to a huge value and hold back sending.
        if (sent - handled.load(std::memory_order_acquire) < window) {
            sendOne();
            ++sent;
        } else {
            std::this_thread::yield();
        }
    }
    return sent;
}
