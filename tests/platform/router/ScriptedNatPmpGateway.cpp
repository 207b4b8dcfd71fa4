#include "ScriptedNatPmpGateway.h"

#include "LoopbackAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

namespace {

// The port every NAT-PMP gateway answers on.
constexpr std::uint16_t GatewayPort = 5351;
// How often the thread looks whether it should stop while it waits.
constexpr int PollMs = 20;
// The internet address the gateway claims: a documentation address, only ever written as text.
constexpr std::uint8_t PublicAddress[] = {203, 0, 113, 7};

void put16(std::vector<std::uint8_t>& into, std::uint16_t value) {
    into.push_back(static_cast<std::uint8_t>(value >> 8));
    into.push_back(static_cast<std::uint8_t>(value));
}

void put32(std::vector<std::uint8_t>& into, std::uint32_t value) {
    put16(into, static_cast<std::uint16_t>(value >> 16));
    put16(into, static_cast<std::uint16_t>(value));
}

// A UDP socket bound to the gateway port of a random 127.0.0.0/8 address, so that runs side by
// side do not meet; the address it took.
Descriptor bindGatewaySocket(std::string& address) {
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> part(1, 254);
    for (int tries = 0; tries < 100; ++tries) {
        address = "127." + std::to_string(part(random)) + "." + std::to_string(part(random)) + "." +
                  std::to_string(part(random));
        const LoopbackAddress at(address, GatewayPort);
        Descriptor fd = Descriptor::socket(AF_INET, SOCK_DGRAM);
        if (::bind(fd.get(), at.get(), at.size()) == 0)
            return fd;
    }
    throw std::system_error(EADDRINUSE, std::generic_category(), "no loopback address is free");
}

} // namespace

ScriptedNatPmpGateway::ScriptedNatPmpGateway(std::uint16_t resultCode, Script script)
    : resultCode_(resultCode)
    , script_(std::move(script))
    , socket_(bindGatewaySocket(address_))
    , thread_([this] { serve(); }) {}

ScriptedNatPmpGateway::~ScriptedNatPmpGateway() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    thread_.join();
}

bool ScriptedNatPmpGateway::stopping() {
    const std::lock_guard lock(mutex_);
    return stopping_;
}

void ScriptedNatPmpGateway::serve() {
    while (!stopping()) {
        pollfd waitFor{socket_.get(), POLLIN, 0};
        if (::poll(&waitFor, 1, PollMs) <= 0)
            continue;
        std::uint8_t request[64];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = ::recvfrom(socket_.get(), request, sizeof request, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromSize);
        const auto reply = answerTo(request, got > 0 ? static_cast<std::size_t>(got) : 0);
        for (const auto& datagram : script_.ahead)
            ::sendto(socket_.get(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), fromSize);
        if (!reply.empty())
            ::sendto(socket_.get(), reply.data(), reply.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), fromSize);
    }
}

// Version 0, the request's opcode + 128, the result, seconds since the gateway started, then the
// opcode's own fields: the internet address, or the mapping as granted. Nothing for a request it
// cannot read.
std::vector<std::uint8_t> ScriptedNatPmpGateway::answerTo(const std::uint8_t* request,
                                                          std::size_t size) const {
    if (size < 2 || request[0] != 0)
        return {};
    const std::uint8_t opcode = request[1];
    std::vector<std::uint8_t> reply{0, static_cast<std::uint8_t>(opcode + 128)};
    put16(reply, resultCode_);
    put32(reply, 60);
    if (opcode == 0) {
        reply.insert(reply.end(), std::begin(PublicAddress), std::end(PublicAddress));
    } else if (size >= 12) {
        reply.insert(reply.end(), request + 4, request + 6); // the internal port
        reply.insert(reply.end(), request + 4, request + 6); // mapped to the same public port
        put32(reply, resultCode_ == 0 ? script_.grantedSeconds : 0);
    } else {
        return {};
    }
    return reply;
}
