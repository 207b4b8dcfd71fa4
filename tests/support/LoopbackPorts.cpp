#include "LoopbackPorts.h"

#include "LoopbackAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <system_error>

namespace {

std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// A socket of `type` bound to `address`:0, so the system picks the port.
Descriptor bindAnyPort(int type, const std::string& address) {
    const LoopbackAddress any(address, 0);
    Descriptor fd = Descriptor::socket(any.family(), type);
    if (::bind(fd.get(), any.get(), any.size()) != 0)
        throw lastError("cannot bind " + address);
    return fd;
}

// The first port of the range the system hands out by itself, to sockets bound to port 0 and to
// those that send unbound.
int firstSystemChosenPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int first = 32768;
    range >> first;
    return first;
}

// Whether `count` ports from `first` on can be bound on every address, as the tool's listeners
// bind them. Throws std::system_error when no socket can be opened (out of descriptors, say).
bool udpPortsFree(int first, std::size_t count) {
    std::vector<Descriptor> held;
    bool allBound = count > 0;
    for (std::size_t index = 0; allBound && index < count; ++index) {
        const LoopbackAddress any("0.0.0.0", static_cast<std::uint16_t>(first + index));
        held.push_back(Descriptor::socket(AF_INET, SOCK_DGRAM));
        allBound = ::bind(held.back().get(), any.get(), any.size()) == 0;
    }
    return allBound;
}

// Reserves `count` ports from `first` on for this process against every other test process that
// runs at the same time, until this process ends. A bind sees only the ports programs hold, not
// one that a test has chosen and its program has not bound yet, or binds again for each run. A
// reservation is a Unix socket of the port's name in the abstract namespace: only one process can
// hold each, and the system frees it when the process ends.
bool reservedForThisProcess(int first, std::size_t count) {
    static std::mutex guard;
    static std::vector<Descriptor> reservations;
    std::vector<Descriptor> taken;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string name = "port-tester-test-udp-" + std::to_string(first + index);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path[0] stays 0: the abstract namespace.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        taken.push_back(Descriptor::socket(AF_UNIX, SOCK_DGRAM));
        if (::bind(taken.back().get(), reinterpret_cast<const sockaddr*>(&address), size) != 0)
            return false;
    }
    const std::lock_guard lock(guard);
    std::move(taken.begin(), taken.end(), std::back_inserter(reservations));
    return true;
}

} // namespace

std::vector<std::uint16_t> FreeUdpPortRange(std::size_t count) {
    // Chosen below the system's own range: a port from there can go to any other socket on the
    // machine between this check and the program's bind, seconds later when a run waits out a
    // refusal.
    constexpr int lowest = 16384;
    const int highest = firstSystemChosenPort() - static_cast<int>(count);
    if (highest < lowest)
        throw std::system_error(ERANGE, std::generic_category(),
                                "no room for test ports below the system's own port range");
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> firstOf(lowest, highest);
    int first = firstOf(random);
    while (!udpPortsFree(first, count) || !reservedForThisProcess(first, count))
        first = firstOf(random);
    std::vector<std::uint16_t> ports(count);
    std::iota(ports.begin(), ports.end(), static_cast<std::uint16_t>(first));
    return ports;
}

std::uint16_t FreeUdpPort() {
    return FreeUdpPortRange(1).front();
}

Descriptor ListenOnLoopback(int backlog, const std::string& address) {
    Descriptor fd = bindAnyPort(SOCK_STREAM, address);
    if (::listen(fd.get(), backlog) != 0)
        throw lastError("cannot listen on " + address);
    return fd;
}

void SendDatagram(std::uint16_t port, std::span<const std::uint8_t> bytes) {
    const LoopbackAddress to("127.0.0.1", port);
    const Descriptor fd = Descriptor::socket(AF_INET, SOCK_DGRAM);
    const ssize_t sent = ::sendto(fd.get(), bytes.data(), bytes.size(), 0, to.get(), to.size());
    if (sent != static_cast<ssize_t>(bytes.size()))
        throw lastError("cannot send a datagram");
}

ClosedTcpPort::ClosedTcpPort()
    : fd_(bindAnyPort(SOCK_STREAM, "127.0.0.1"))
    , port_(LoopbackAddress::portOf(fd_.get())) {}
