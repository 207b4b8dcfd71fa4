#include "RouterQuestions.h"

#include "NatPmp.h"
#include "RouterPath.h"
#include "UpnpIgd.h"

RouterAnswer askRouter(const std::string& peer, const std::vector<std::uint16_t>& udpPorts) {
    const RouterPath path = routerPathToward(peer);
    if (path.direct) {
        RouterAnswer none;
        none.protocol = RouterAnswer::Protocol::NotOnTheWay;
        return none;
    }
    if (auto answer = UpnpIgd::ask(path, udpPorts)) {
        // miniupnpd, in many routers, gives an empty address over UPnP when its own is not a
        // public one; over NAT-PMP it says so.
        if (answer->externalAddress.empty())
            if (const auto natPmp = NatPmp::ask(path))
                answer->externalAddress = natPmp->externalAddress;
        return *answer;
    }
    if (auto answer = NatPmp::ask(path))
        return *answer;
    return {};
}

ForwardOutcome forwardToThisComputer(const RouterAnswer& answer, std::uint16_t port,
                                     std::uint32_t leaseSeconds, const std::string& description) {
    switch (answer.protocol) {
    case RouterAnswer::Protocol::UpnpIgd:
        return UpnpIgd::forward(answer, port, leaseSeconds, description);
    case RouterAnswer::Protocol::NatPmp:
        return NatPmp::forward(answer, port, leaseSeconds);
    case RouterAnswer::Protocol::None:
    case RouterAnswer::Protocol::NotOnTheWay:
        break;
    }
    return {};
}
