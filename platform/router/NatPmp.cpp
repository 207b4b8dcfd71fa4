#include "NatPmp.h"

#include <natpmp.h>

#include <arpa/inet.h>
#include <sys/select.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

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

    // The answer to the request just sent, or NATPMP_TRYAGAIN when none came within AnswerMs.
    int await(natpmpresp_t& response) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(NatPmp::AnswerMs);
        int result = NATPMP_TRYAGAIN;
        while (result == NATPMP_TRYAGAIN && Clock::now() < deadline) {
            waitForSocket(deadline);
            result = readnatpmpresponseorretry(&client_, &response);
        }
        return result;
    }

private:
    void waitForSocket(Clock::time_point deadline) {
        timeval timeout{};
        getnatpmprequesttimeout(&client_, &timeout);
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        const auto retry =
            std::chrono::seconds(timeout.tv_sec) + std::chrono::microseconds(timeout.tv_usec);
        const auto wait = std::max(std::chrono::microseconds(0), std::min(left, retry));
        timeout.tv_sec = static_cast<decltype(timeout.tv_sec)>(wait.count() / 1000000);
        timeout.tv_usec = static_cast<decltype(timeout.tv_usec)>(wait.count() % 1000000);
        fd_set sockets;
        FD_ZERO(&sockets);
        FD_SET(client_.s, &sockets);
        select(client_.s + 1, &sockets, nullptr, nullptr, &timeout);
    }

    natpmp_t client_{};
    bool open_ = false;
};

std::string dotted(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

ForwardOutcome outcomeOf(int result, const natpmpresp_t& response) {
    ForwardOutcome outcome;
    outcome.code = result;
    switch (result) {
    case 0:
        outcome.kind = ForwardOutcome::Kind::Made;
        outcome.leaseSeconds = response.pnu.newportmapping.lifetime;
        outcome.publicPort = response.pnu.newportmapping.mappedpublicport;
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
    return outcome;
}

} // namespace

std::optional<RouterAnswer> NatPmp::ask(const RouterPath& path) {
    Gateway gateway(path.gateway);
    if (!gateway.open() || sendpublicaddressrequest(&gateway.client()) < 0)
        return std::nullopt;
    natpmpresp_t response{};
    const int result = gateway.await(response);
    // A network failure is an answer: the gateway has no internet address of its own yet.
    if (result != 0 && result != NATPMP_ERR_NETWORKFAILURE)
        return std::nullopt;
    RouterAnswer answer;
    answer.protocol = RouterAnswer::Protocol::NatPmp;
    answer.externalAddress =
        result == 0 ? dotted(response.pnu.publicaddress.addr) : std::string("0.0.0.0");
    answer.localAddress = path.localAddress;
    answer.router = gateway.address();
    return answer;
}

ForwardOutcome NatPmp::forward(const RouterAnswer& answer, std::uint16_t port,
                               std::uint32_t leaseSeconds) {
    Gateway gateway(answer.router);
    if (!gateway.open() || sendnewportmappingrequest(&gateway.client(), NATPMP_PROTOCOL_UDP, port,
                                                     port, leaseSeconds) < 0)
        return {};
    natpmpresp_t response{};
    return outcomeOf(gateway.await(response), response);
}
