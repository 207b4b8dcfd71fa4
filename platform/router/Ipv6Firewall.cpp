#include "Ipv6Firewall.h"

#include "Ipv6RouteTable.h"
#include "PcpClient.h"
#include "PcpOutcome.h"
#include "SocketAddress.h"
#include "UpnpIgd.h"
#include "UpnpPinhole.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

std::optional<Pcp::Address> ipv6Of(const std::string& text) {
    Pcp::Address address{};
    if (inet_pton(AF_INET6, text.c_str(), address.data()) != 1)
        return std::nullopt;
    return address;
}

// Global unicast, 2000::/3: a link-local, private (ULA) or temporary-looking address of another
// kind is no address a router opens its firewall for.
bool isGlobal(const std::string& text) {
    const auto address = ipv6Of(text);
    return address && ((*address)[0] & 0xe0) == 0x20;
}

bool holds(const std::string& address) {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && bindTo(fd, address);
    if (fd >= 0)
        ::close(fd);
    return bound;
}

std::string defaultRouterHere() {
    // The calling thread's own namespace: /proc/net is the main thread's.
    std::ifstream file("/proc/thread-self/net/ipv6_route");
    std::stringstream table;
    table << file.rdbuf();
    return ipv6DefaultRouter(table.str()).value_or("");
}

Pcp::Nonce freshNonce() {
    std::random_device random;
    Pcp::Nonce nonce{};
    for (auto& byte : nonce)
        byte = static_cast<std::uint8_t>(random());
    return nonce;
}

PinholeOutcome mapOverPcp(const FirewallAnswer& answer, std::uint16_t port,
                          std::uint32_t leaseSeconds, const Pcp::Nonce& nonce,
                          const std::stop_token& stop) {
    const Pcp::MapRequest request{ipv6Of(answer.globalAddress).value_or(Pcp::Address{}), nonce,
                                  port, leaseSeconds};
    const auto told = Pcp::exchange(
        answer.router, answer.globalAddress, Pcp::mapRequest(request),
        [&request](std::span<const std::uint8_t> datagram) {
            return Pcp::readMapAnswer(datagram, request);
        },
        Deadline(Pcp::AnswerLimit, stop));
    return pinholeOutcomeOf(told, request);
}

std::optional<FirewallAnswer> askOverPcp(const std::string& globalAddress,
                                         const std::stop_token& stop) {
    const std::string router = defaultRouterHere();
    const auto client = ipv6Of(globalAddress);
    if (router.empty() || !client)
        return std::nullopt;
    const auto told = Pcp::exchange(router, globalAddress, Pcp::announceRequest(*client),
                                    Pcp::readAnnounceAnswer, Deadline(Pcp::AnswerLimit, stop));
    if (!told)
        return std::nullopt;
    FirewallAnswer answer;
    answer.protocol = FirewallAnswer::Protocol::Pcp;
    answer.globalAddress = globalAddress;
    answer.router = router;
    return answer;
}

} // namespace

FirewallAnswer askIpv6Firewall(const std::string& globalAddress, const std::stop_token& stop) {
    FirewallAnswer none;
    none.globalAddress = globalAddress;
    if (!isGlobal(globalAddress)) {
        none.protocol = FirewallAnswer::Protocol::NotGlobal;
        return none;
    }
    if (!holds(globalAddress)) {
        none.protocol = FirewallAnswer::Protocol::NotOnThisComputer;
        return none;
    }
    if (auto igd = UpnpPinhole::ask(globalAddress, stop))
        return *igd;
    if (stop.stop_requested())
        return none;
    if (auto pcp = askOverPcp(globalAddress, stop))
        return *pcp;
    return none;
}

PinholeOutcome openPinhole(const FirewallAnswer& answer, std::uint16_t port,
                           std::uint32_t leaseSeconds, const std::stop_token& stop) {
    PinholeOutcome refused;
    refused.port = port;
    // Port 0 would be every port: PCP takes it so.
    if (port == 0) {
        refused.kind = PinholeOutcome::Kind::Failed;
        refused.detail = "no port";
        return refused;
    }
    if (!isGlobal(answer.globalAddress)) {
        refused.kind = PinholeOutcome::Kind::NotGlobal;
        return refused;
    }
    if (!holds(answer.globalAddress)) {
        refused.kind = PinholeOutcome::Kind::NotOnThisComputer;
        return refused;
    }
    switch (answer.protocol) {
    case FirewallAnswer::Protocol::UpnpIgd:
        return UpnpPinhole::open(answer, answer.globalAddress, answer.globalAddress, port,
                                 leaseSeconds, Deadline(UpnpIgd::QuestionLimit, stop));
    case FirewallAnswer::Protocol::Pcp:
        return mapOverPcp(answer, port, leaseSeconds, freshNonce(), stop);
    case FirewallAnswer::Protocol::None:
    case FirewallAnswer::Protocol::NotGlobal:
    case FirewallAnswer::Protocol::NotOnThisComputer:
        break;
    }
    return refused;
}

PinholeOutcome renewPinhole(const FirewallAnswer& answer, const PinholeOutcome& opened,
                            std::uint32_t leaseSeconds, const std::stop_token& stop) {
    switch (answer.protocol) {
    case FirewallAnswer::Protocol::UpnpIgd:
        return UpnpPinhole::renew(answer, opened, leaseSeconds,
                                  Deadline(UpnpIgd::QuestionLimit, stop));
    case FirewallAnswer::Protocol::Pcp:
        return mapOverPcp(answer, opened.port, leaseSeconds, opened.pinhole.nonce, stop);
    case FirewallAnswer::Protocol::None:
    case FirewallAnswer::Protocol::NotGlobal:
    case FirewallAnswer::Protocol::NotOnThisComputer:
        break;
    }
    PinholeOutcome none;
    none.port = opened.port;
    return none;
}

PinholeOutcome closePinhole(const FirewallAnswer& answer, const PinholeOutcome& opened,
                            const std::stop_token& stop) {
    return renewPinhole(answer, opened, 0, stop);
}
