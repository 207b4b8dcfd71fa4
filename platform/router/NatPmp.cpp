#include "NatPmp.h"

#include "NatPmpAnswer.h"

#include <natpmp.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <functional>
#include <string>

namespace {

// RFC 6886's first wait for an answer before the request is sent again; each wait doubles.
constexpr std::chrono::milliseconds FirstRetry{250};
// Larger than any answer, so a longer datagram shows as long enough.
constexpr std::size_t PeekSize = 16;

// One NAT-PMP client socket toward the gateway, closed with it.
class Gateway {
public:
    // The gateway named in dotted form, or the default route's when it is empty.
    explicit Gateway(const std::string& address) {
        in_addr forced{};
        const bool named = !address.empty() && inet_pton(AF_INET, address.c_str(), &forced) == 1;
        open_ = initnatpmp(&client_, named ? 1 : 0, forced.s_addr) == 0;
    }
    ~Gateway() {
        if (open_)
            closenatpmp(&client_);
    }
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    bool open() const { return open_; }
    natpmp_t& client() { return client_; }

    std::string address() const {
        in_addr gateway{client_.gateway};
        char text[INET_ADDRSTRLEN] = {};
        return inet_ntop(AF_INET, &gateway, text, sizeof text) ? text : "";
    }

    // Sends the request by `send`, again after each wait, and gives the answer the library read;
    // NATPMP_TRYAGAIN when none came in time.
    int ask(const std::function<int(natpmp_t&)>& send, std::uint8_t opcode,
            std::uint16_t privatePort, natpmpresp_t& response, const Deadline& deadline) {
        std::chrono::milliseconds retry = FirstRetry;
        while (!deadline.over()) {
            if (send(client_) < 0)
                return NATPMP_ERR_SENDERR;
            const Deadline untilResent = deadline.within(retry);
            while (untilResent.waitFor(client_.s, POLLIN)) {
                const Waiting waiting = datagramWaiting(opcode, privatePort);
                if (waiting == Waiting::WholeAnswer)
                    return readnatpmpresponseorretry(&client_, &response);
                // Nothing listens on the gateway's NAT-PMP port: no answer will come.
                if (waiting == Waiting::Refusal)
                    return NATPMP_ERR_RECVFROM;
            }
            retry *= 2;
        }
        return NATPMP_TRYAGAIN;
    }

private:
    enum class Waiting { Nothing, WholeAnswer, Refusal };

    // Looks at the datagram waiting without taking it; takes and drops it when it is not a whole
    // answer.
    Waiting datagramWaiting(std::uint8_t opcode, std::uint16_t privatePort) {
        std::array<std::uint8_t, PeekSize> bytes{};
        const ssize_t size =
            ::recv(client_.s, bytes.data(), bytes.size(), MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0)
            return errno == ECONNREFUSED ? Waiting::Refusal : Waiting::Nothing;
        const auto datagram = std::span(bytes).first(std::min(bytes.size(), std::size_t(size)));
        if (NatPmpAnswer::isWhole(datagram, opcode, privatePort))
            return Waiting::WholeAnswer;
        ::recv(client_.s, bytes.data(), bytes.size(), MSG_DONTWAIT);
        return Waiting::Nothing;
    }

    natpmp_t client_{};
    bool open_ = false;
};

std::string dotted(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

ForwardOutcome madeOf(const natpmpresp_t& response) {
    ForwardOutcome outcome;
    const std::uint32_t lifetime = response.pnu.newportmapping.lifetime;
    outcome.publicPort = response.pnu.newportmapping.mappedpublicport;
    // A lifetime of 0 is how a gateway says a mapping is gone.
    if (lifetime == 0 || outcome.publicPort == 0) {
        outcome.kind = ForwardOutcome::Kind::GrantedNoTime;
        return outcome;
    }
    outcome.kind = ForwardOutcome::Kind::Made;
    outcome.leaseSeconds =
        lifetime > NatPmp::EndlessBeyondSeconds ? ForwardOutcome::WithoutEnd : lifetime;
    return outcome;
}

ForwardOutcome outcomeOf(int result, const natpmpresp_t& response) {
    ForwardOutcome outcome;
    switch (result) {
    case 0:
        outcome = madeOf(response);
        break;
    case NATPMP_ERR_NOTAUTHORIZED:
        outcome.kind = ForwardOutcome::Kind::NotAuthorized;
        break;
    case NATPMP_ERR_NETWORKFAILURE:
        outcome.kind = ForwardOutcome::Kind::NoInternetAddress;
        break;
    case NATPMP_TRYAGAIN:
        outcome.kind = ForwardOutcome::Kind::NoAnswer;
        break;
    default:
        outcome.kind = ForwardOutcome::Kind::Failed;
        outcome.detail = result == NATPMP_ERR_OUTOFRESOURCES
                             ? "out of resources"
                             : "NAT-PMP result " + std::to_string(result);
    }
    outcome.code = result;
    return outcome;
}

} // namespace

std::optional<RouterAnswer> NatPmp::ask(const OutgoingRoute& route, const Deadline& deadline) {
    Gateway gateway(route.gateway);
    if (!gateway.open())
        return std::nullopt;
    natpmpresp_t response{};
    const int result =
        gateway.ask([](natpmp_t& client) { return sendpublicaddressrequest(&client); },
                    NatPmpAnswer::PublicAddress, 0, response, deadline.within(AnswerLimit));
    // A network failure is an answer: the gateway has no internet address of its own yet.
    if (result != 0 && result != NATPMP_ERR_NETWORKFAILURE)
        return std::nullopt;
    RouterAnswer answer;
    answer.protocol = RouterAnswer::Protocol::NatPmp;
    answer.externalAddress =
        result == 0 ? dotted(response.pnu.publicaddress.addr) : std::string("0.0.0.0");
    answer.localAddress = route.localAddress;
    answer.router = gateway.address();
    return answer;
}

ForwardOutcome NatPmp::forward(const RouterAnswer& answer, std::uint16_t port,
                               std::uint32_t leaseSeconds, const Deadline& deadline) {
    Gateway gateway(answer.router);
    if (!gateway.open())
        return {};
    natpmpresp_t response{};
    const int result = gateway.ask(
        [port, leaseSeconds](natpmp_t& client) {
            return sendnewportmappingrequest(&client, NATPMP_PROTOCOL_UDP, port, port,
                                             leaseSeconds);
        },
        NatPmpAnswer::MapUdp, port, response, deadline.within(AnswerLimit));
    return outcomeOf(result, response);
}
