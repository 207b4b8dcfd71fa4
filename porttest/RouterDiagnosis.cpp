/*
 * Judges whether a forward on the router can make a failed UDP port reachable, and words the
 * router's answers for the log. The verdict has two halves: makesForwards looks at the router and
 * its internet address, portGainsByAForward at the single port. describeRouterAnswer uses the same
 * halves as forwardCanHelp, so the offer in the log and the check before a request follow one
 * rule. Nothing is stored between calls, and an address that is empty or does not parse counts as
 * not told.
 */
#include "RouterDiagnosis.h"

#include <asio/ip/address_v4.hpp>

#include <algorithm>
#include <cstdint>

namespace {

const QString NoRouter =
    QStringLiteral("No router answered UPnP or NAT-PMP (it may be switched off on the router).");
const QString NatAhead = QStringLiteral(
    "your provider's own NAT (or a second router) stands between this router and the internet; a "
    "forward on this router cannot make the port reachable.");

const QString SecondNatMay = QStringLiteral(
    "a second NAT (your provider's, or another router) may stand in front of this router, and then "
    "a forward on this router cannot make the port reachable.");

// Both addresses told, and not the same one.
bool differentAddresses(const QString& one, const QString& other) {
    // With an error_code a failed parse is reported, not thrown. An empty text or an IPv6 address
    // fails here and gives false: without two IPv4 addresses there is no sign of a second NAT.
    std::error_code oneError;
    std::error_code otherError;
    const auto first = asio::ip::make_address_v4(one.toStdString(), oneError);
    const auto second = asio::ip::make_address_v4(other.toStdString(), otherError);
    return !oneError && !otherError && first != second;
}

// A missing address does not rule the router out: with externalAddress empty both address tests
// give false, and the protocol alone decides.
bool makesForwards(const RouterAnswer& answer, const QString& serverSaw) {
    const QString external = QString::fromStdString(answer.externalAddress);
    return (answer.protocol == RouterAnswer::Protocol::UpnpIgd ||
            answer.protocol == RouterAnswer::Protocol::NatPmp) &&
           !isBehindAnotherNat(external) && !differentAddresses(external, serverSaw);
}

// A port the router forwards already, here or to another computer, gains nothing by a forward;
// one forwarded to another port of this computer is moved by it.
bool portGainsByAForward(const RouterAnswer& answer, std::uint16_t port) {
    // A port absent from the map was not told about, an empty optional means no forward; both
    // count as a gain. If port 5000 is told to lead to port 5001 of localAddress the result is
    // true, if to port 5000 it is false.
    const auto told = answer.forwards.find(port);
    if (told == answer.forwards.end() || !told->second)
        return true;
    return told->second->internalClient == answer.localAddress &&
           told->second->internalPort != port;
}

// describeRouterAnswer returns for None and NotOnTheWay before it gets here, so whatever is not
// UPnP IGD is named NAT-PMP.
QString protocolName(RouterAnswer::Protocol protocol) {
    return protocol == RouterAnswer::Protocol::UpnpIgd ? QStringLiteral("UPnP IGD")
                                                       : QStringLiteral("NAT-PMP");
}

QString addressLine(const RouterAnswer& answer, const QString& serverSaw) {
    const QString external = QString::fromStdString(answer.externalAddress);
    const QString protocol = protocolName(answer.protocol);
    if (external.isEmpty())
        return QStringLiteral("The router answered over %1 but did not tell its internet address.")
            .arg(protocol);
    if (external == QStringLiteral("0.0.0.0"))
        return QStringLiteral("The router answered over %1 and says it has no internet address of "
                              "its own: %2")
            .arg(protocol, NatAhead);
    if (isBehindAnotherNat(external))
        return QStringLiteral("The router's internet address %1 is not a public one: %2")
            .arg(external, NatAhead);
    // Reached when the address itself looks public. A mismatch is weaker evidence than a private
    // address, hence the text with "may".
    if (differentAddresses(external, serverSaw))
        return QStringLiteral("The router says its internet address is %1, but the test server "
                              "saw this computer's connection come from %2: %3")
            .arg(external, serverSaw, SecondNatMay);
    return QStringLiteral("The router answered over %1: its internet address is %2.")
        .arg(protocol, external);
}

QString forwardLine(const RouterAnswer& answer, std::uint16_t port) {
    const auto told = answer.forwards.find(port);
    if (told == answer.forwards.end())
        return QStringLiteral("The router did not say whether UDP %1 is forwarded.").arg(port);
    if (!told->second)
        return QStringLiteral("No forward for UDP %1.").arg(port);
    const PortForward& forward = *told->second;
    const QString here = QString::fromStdString(answer.localAddress);
    const QString client = QString::fromStdString(forward.internalClient);
    if (client != here)
        return QStringLiteral("UDP %1 is forwarded to another computer (%2), not to this one (%3).")
            .arg(port)
            .arg(client, here);
    if (forward.internalPort != port)
        return QStringLiteral("UDP %1 is forwarded to this computer, but to its port %2.")
            .arg(port)
            .arg(forward.internalPort);
    return QStringLiteral("UDP %1 is forwarded here, so something between the router and this "
                          "program drops it (this computer's firewall, or the router's own "
                          "filter).")
        .arg(port);
}

QString madeLine(const ForwardOutcome& outcome, std::uint16_t port, const QString& thisComputer,
                 const QString& until) {
    const QString where = QStringLiteral("this computer (%1)").arg(thisComputer);
    // The caller works out until from leaseSeconds even when that is WithoutEnd, so the time must
    // not be shown in that case.
    const QString lasting = outcome.leaseSeconds == ForwardOutcome::WithoutEnd
                                ? QStringLiteral("with no end")
                                : QStringLiteral("until %1").arg(until);
    // The router may grant another public port than the one asked for: asked for 5000 and given
    // 6000, the line says "UDP 6000 instead of 5000". The second arg call fills both places marked
    // %2.
    if (outcome.publicPort != port)
        return QStringLiteral("The router forwards UDP %1 instead of %2 to %3 %4; a test of "
                              "port %2 cannot pass through it.")
            .arg(outcome.publicPort)
            .arg(port)
            .arg(where, lasting);
    return QStringLiteral("UDP %1 is now forwarded to %2 %3. Press Go to test it again.")
        .arg(port)
        .arg(where, lasting);
}

} // namespace

bool isBehindAnotherNat(const QString& address) {
    struct Range {
        std::uint32_t network;
        int length;
    };
    // The carriers' shared range, then the three private ones.
    static constexpr Range ranges[] = {
        {0x64400000, 10}, {0x0a000000, 8}, {0xac100000, 12}, {0xc0a80000, 16}};
    std::error_code error;
    const std::uint32_t value = asio::ip::make_address_v4(address.toStdString(), error).to_uint();
    if (error)
        return false;
    // Shifting out the host bits leaves the prefixes to compare. For length 12 the shift is 20:
    // 0xac1f0001 becomes 0xac1 and matches 0xac100000, while 0xac200001 becomes 0xac2 and does
    // not.
    return value == 0 || std::ranges::any_of(ranges, [value](const Range& range) {
               return value >> (32 - range.length) == range.network >> (32 - range.length);
           });
}

bool forwardCanHelp(const RouterAnswer& answer, const QString& serverSaw, std::uint16_t port) {
    return makesForwards(answer, serverSaw) && portGainsByAForward(answer, port);
}

QStringList describeRouterAnswer(const RouterAnswer& answer,
                                 const std::vector<std::uint16_t>& failedPorts,
                                 const QString& serverSaw) {
    if (answer.protocol == RouterAnswer::Protocol::None)
        return {NoRouter};
    if (answer.protocol == RouterAnswer::Protocol::NotOnTheWay)
        return {QStringLiteral("The test server is reached without a router in between, so no "
                               "router was asked.")};
    QStringList lines{addressLine(answer, serverSaw)};
    // The address line has already said why a forward may not help, so the port lines and the
    // offer are left out.
    if (!makesForwards(answer, serverSaw))
        return lines;
    if (answer.protocol == RouterAnswer::Protocol::NatPmp)
        lines << QStringLiteral("NAT-PMP does not tell which ports the router forwards.");
    else
        for (const std::uint16_t port : failedPorts)
            lines << forwardLine(answer, port);
    // One port that gains is enough for the offer; with no failed ports any_of gives false and
    // there is none.
    if (std::ranges::any_of(failedPorts,
                            [&](std::uint16_t port) { return portGainsByAForward(answer, port); }))
        lines << QStringLiteral("To have the router forward a failed port to this computer, "
                                "right-click its slot or this log.");
    return lines;
}

QString describeForward(const ForwardOutcome& outcome, std::uint16_t port,
                        const QString& thisComputer, const QString& until,
                        const std::optional<PortForward>& elsewhere, const QString& routerAddress) {
    const QString refused = QStringLiteral("The router did not forward UDP %1: ").arg(port);
    // The named kinds return their own sentence; Failed leaves the switch for the general one at
    // the end, which shows the router's code and detail.
    switch (outcome.kind) {
    case ForwardOutcome::Kind::Made:
        return madeLine(outcome, port, thisComputer, until);
    case ForwardOutcome::Kind::Conflict:
        // The forward in elsewhere was told before this request, so it can be empty although the
        // router now reports a conflict.
        return refused +
               (elsewhere ? QStringLiteral("it forwards that port to another computer (%1) "
                                           "already.")
                                .arg(QString::fromStdString(elsewhere->internalClient))
                          : QStringLiteral("it forwards that port to another computer already."));
    case ForwardOutcome::Kind::NotAuthorized:
        return refused + QStringLiteral("it does not let this computer make forwards.");
    case ForwardOutcome::Kind::LeaseNotSupported:
        return refused + QStringLiteral("it makes only forwards that never end, and this program "
                                        "asks for one that does.");
    case ForwardOutcome::Kind::GrantedNoTime:
        return refused + QStringLiteral("it said yes, but to a forward that ends at once.");
    case ForwardOutcome::Kind::NoInternetAddress:
        return refused + QStringLiteral("it has no internet address of its own.");
    case ForwardOutcome::Kind::NoAnswer:
        return refused + QStringLiteral("it did not answer.");
    case ForwardOutcome::Kind::Failed:
        break;
    }
    // A router that learnt its address from outside (by STUN) gives a public one, and refuses
    // every forward when it found a NAT in front of it.
    const QString afterAddress =
        routerAddress.isEmpty()
            ? QString()
            : QStringLiteral(" It gave %1 as its internet address, yet refuses the forward: %2")
                  .arg(routerAddress, SecondNatMay);
    return refused +
           QStringLiteral("it refused (error %1%2).")
               .arg(outcome.code)
               .arg(outcome.detail.empty()
                        ? QString()
                        : QStringLiteral(": ") + QString::fromStdString(outcome.detail)) +
           afterAddress;
}
