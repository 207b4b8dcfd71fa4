#include "UdpAlg.h"

#include "AlgLog.h"

#include <sys/socket.h>

#include <array>

namespace {

constexpr std::size_t MaxDatagram = 65535;

std::string received(int fd, sockaddr_in& from) {
    std::array<char, MaxDatagram> buffer;
    socklen_t length = sizeof from;
    const ssize_t size =
        recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    return size > 0 ? std::string(buffer.data(), static_cast<std::size_t>(size)) : std::string();
}

} // namespace

UdpAlg::UdpAlg(algsockets::Poller& poller, const AlgConfig& config, AlgConfig::Intercept intercept)
    : poller_(poller)
    , config_(config)
    , intercept_(intercept)
    , listener_(algsockets::listeningSocket(SOCK_DGRAM, intercept.listenPort)) {
    poller_.watch(listener_, [this] { fromLan(); });
}

void UdpAlg::fromLan() {
    sockaddr_in client{};
    const std::string datagram = received(listener_, client);
    if (datagram.empty())
        return;
    Flow& flow = flowFor(client);
    if (tooLarge(datagram.size()))
        return algLog("udp", "out", "lost, too large", datagram.size());
    const auto rewritten =
        sipalg::rewrite(datagram, flow.mapping, sipalg::Direction::Out, "UDP", config_.behaviour);
    if (!rewritten)
        return algLog("udp", "out", "dropped", datagram.size());
    algLog("udp", "out", *rewritten == datagram ? "unchanged" : "rewritten", datagram.size());
    send(flow.upstream, rewritten->data(), rewritten->size(), 0);
}

void UdpAlg::fromServer(const Flow& flow) {
    sockaddr_in server{};
    std::string datagram = received(flow.upstream, server);
    if (datagram.empty())
        return;
    if (tooLarge(datagram.size()))
        return algLog("udp", "back", "lost, too large", datagram.size());
    if (config_.rewriteAnswers) {
        const auto rewritten = sipalg::rewrite(datagram, flow.mapping, sipalg::Direction::Back,
                                               "UDP", config_.behaviour);
        if (!rewritten)
            return algLog("udp", "back", "dropped", datagram.size());
        algLog("udp", "back", *rewritten == datagram ? "unchanged" : "rewritten", datagram.size());
        datagram = *rewritten;
    }
    sendto(listener_, datagram.data(), datagram.size(), 0,
           reinterpret_cast<const sockaddr*>(&flow.client), sizeof flow.client);
}

UdpAlg::Flow& UdpAlg::flowFor(const sockaddr_in& client) {
    const sipalg::Endpoint inside = algsockets::endpointOf(client);
    const std::string key = inside.address + ":" + std::to_string(inside.port);
    const auto known = flows_.find(key);
    if (known != flows_.end())
        return known->second;
    Flow& flow = flows_[key];
    flow.client = client;
    flow.upstream = algsockets::boundSocket(SOCK_DGRAM, config_.wanAddress, inside.port);
    const sockaddr_in server = algsockets::addressOf(config_.serverAddress, intercept_.serverPort);
    connect(flow.upstream, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    flow.mapping = {inside, algsockets::localEndpoint(flow.upstream)};
    poller_.watch(flow.upstream, [this, &flow] { fromServer(flow); });
    return flow;
}

bool UdpAlg::tooLarge(std::size_t size) const {
    return config_.dropOver && size > *config_.dropOver;
}
