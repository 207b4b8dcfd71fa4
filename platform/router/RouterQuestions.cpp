/*
 * Turns one question about the home router into protocol calls. The route toward the peer decides
 * whether there is a router to ask at all; UPnP then goes first, and NAT-PMP steps in when UPnP
 * finds no IGD or brings no external address. The protocol noted in the answer later selects which
 * of the two sends the forward request.
 */
#include "RouterQuestions.h"

#include "NatPmp.h"
#include "OutgoingRoute.h"
#include "UpnpIgd.h"

RouterAnswer askRouter(const std::string& peer, const std::vector<std::uint16_t>& udpPorts,
                       const std::stop_token& stop) {
    const OutgoingRoute route = outgoingRouteToward(peer);
    if (route.direct) {
        RouterAnswer none;
        none.protocol = RouterAnswer::Protocol::NotOnTheWay;
        return none;
    }
    auto answer = UpnpIgd::ask(route, udpPorts, stop);
    const auto natPmp = [&] { return Deadline(NatPmp::AnswerLimit, stop); };
    // Just the address is taken over from NAT-PMP: protocol, router and forwards stay those of the
    // IGD, so a later forward request still goes over UPnP.
    if (answer) {
        // miniupnpd, in many routers, gives an empty address over UPnP when its own is not a
        // public one; over NAT-PMP it says so.
        if (answer->externalAddress.empty())
            if (const auto told = NatPmp::ask(route, natPmp()))
                answer->externalAddress = told->externalAddress;
        return *answer;
    }
    if (auto told = NatPmp::ask(route, natPmp()))
        return *told;
    return {};
}

ForwardOutcome forwardToThisComputer(const RouterAnswer& answer, std::uint16_t port,
                                     std::uint32_t leaseSeconds, const std::string& description,
                                     const std::stop_token& stop) {
    switch (answer.protocol) {
    case RouterAnswer::Protocol::UpnpIgd:
        return UpnpIgd::forward(answer, port, leaseSeconds, description,
                                Deadline(UpnpIgd::QuestionLimit, stop));
    case RouterAnswer::Protocol::NatPmp:
        return NatPmp::forward(answer, port, leaseSeconds, Deadline(NatPmp::AnswerLimit, stop));
    case RouterAnswer::Protocol::None:
    case RouterAnswer::Protocol::NotOnTheWay:
        break;
    }
    return {};
}
