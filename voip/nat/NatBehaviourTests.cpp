/*
 * Classifies a router's mapping, filtering and hairpinning by what a STUN server sees and which
 * datagrams get back in. Mapping and hairpinning build on the first answer held in the context, so
 * that exchange must come before them and its socket must still be open.
 */
#include "NatBehaviourTests.h"

#include "NatCheckFailure.h"
#include "StunExchange.h"

namespace {

const sa& secondAddress(const BehaviourTestContext& context) {
    if (!context.first.other) {
        throw NatCheckFailure("the STUN service has no second address (it does not offer RFC 5780 "
                              "NAT behaviour discovery)");
    }
    return *context.first.other;
}

sa withPort(sa address, std::uint16_t port) {
    sa_set_port(&address, port);
    return address;
}

StunReply ask(const UdpSocket& socket, const sa& to, const StunAsk& what,
              const BehaviourTestContext& context, const char* lost) {
    auto reply = exchange(socket, to, what, context.timeout, context.cancel);
    if (!reply) {
        throw NatCheckFailure(lost);
    }
    return *reply;
}

} // namespace

NatBehaviour measureMapping(const UdpSocket& underTest, const BehaviourTestContext& context) {
    const sa& other = secondAddress(context);
    const char* lost = "no answer came from the STUN service's second address";
    // Second address but first port, so that only the address differs from the first exchange.
    const StunReply toSecondAddress =
        ask(underTest, withPort(other, sa_port(&context.server)), {}, context, lost);
    if (sa_cmp(&toSecondAddress.mapped, &context.first.mapped, SA_ALL)) {
        return NatBehaviour::EndpointIndependent;
    }
    const StunReply toSecondPort = ask(underTest, other, {}, context, lost);
    // If the first address saw port 40000 and the second saw 40001 on both its ports, only the
    // address matters; a third value such as 40002 means the port matters too.
    return sa_cmp(&toSecondPort.mapped, &toSecondAddress.mapped, SA_ALL)
               ? NatBehaviour::AddressDependent
               : NatBehaviour::AddressAndPortDependent;
}

NatBehaviour measureFiltering(const sa& local, const BehaviourTestContext& context) {
    // Called for its throw alone: without a second address, silence below would pass for strict
    // filtering.
    secondAddress(context);
    const UdpSocket fresh(withPort(local, 0));
    ask(fresh, context.server, {}, context, "the STUN service stopped answering");
    // Silence is a finding here, not a failure, hence exchange and not ask.
    if (exchange(fresh, context.server, {true, true, std::nullopt}, context.timeout,
                 context.cancel)) {
        return NatBehaviour::EndpointIndependent;
    }
    if (exchange(fresh, context.server, {false, true, std::nullopt}, context.timeout,
                 context.cancel)) {
        return NatBehaviour::AddressDependent;
    }
    return NatBehaviour::AddressAndPortDependent;
}

bool measureHairpinning(const UdpSocket& underTest, const sa& local,
                        const BehaviourTestContext& context) {
    const UdpSocket inside(withPort(local, 0));
    // The id lets the receiving socket tell this datagram from other traffic on its port.
    const TransactionId id = newTransactionId();
    return sendUntilReceived(
        inside, context.first.mapped, bindingRequest(id), underTest,
        [&](const UdpSocket::Datagram& datagram) { return isBindingRequest(datagram.bytes, id); },
        context.timeout, context.cancel);
}
