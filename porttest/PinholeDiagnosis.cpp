/*
 * Turns the results of the IPv6 firewall questions into sentences for the log; it keeps no state
 * and asks the router nothing itself. A FirewallAnswer becomes one or two lines: what the router
 * said and, where a pinhole can be asked for, the offer to do so. A PinholeOutcome becomes a
 * single line, with the reason for a failure added by refusal. The earlier answer is passed along
 * with the outcome because several sentences quote its global address.
 */
#include "PinholeDiagnosis.h"

namespace {

using Kind = PinholeOutcome::Kind;
using Protocol = FirewallAnswer::Protocol;

const QString Offer = QStringLiteral("To have the router let a failed port in to this computer "
                                     "over IPv6, right-click its slot or this log.");

QString address(const FirewallAnswer& answer) {
    return QString::fromStdString(answer.globalAddress);
}

// Both flags have three states: true, false and not told. An empty flag does not compare equal to
// false, so the first two tests catch a plain no, and the third catches a flag that was not told.
QString upnpStatusLine(const FirewallAnswer& answer) {
    const QString told = QStringLiteral("The router answered over UPnP IGD: ");
    if (answer.firewallEnabled == false)
        return told + QStringLiteral("its IPv6 firewall is off, so something else drops the port "
                                     "(this computer's firewall, or another one on the way).");
    if (answer.inboundPinholeAllowed == false)
        return told + QStringLiteral("its IPv6 firewall lets no pinholes be opened.");
    if (!answer.firewallEnabled || !answer.inboundPinholeAllowed)
        return told + QStringLiteral("it did not tell whether its IPv6 firewall lets pinholes be "
                                     "opened.");
    return told + QStringLiteral("its IPv6 firewall lets pinholes be opened.");
}

// describePinhole has dealt with Opened and Closed before it calls this; they are listed so that
// the switch names them without a default, and share the general sentence with Failed.
QString refusal(const PinholeOutcome& outcome, const FirewallAnswer& answer) {
    switch (outcome.kind) {
    case Kind::NotAuthorized:
        return QStringLiteral("it does not let this computer open its IPv6 firewall.");
    case Kind::AddressMismatch:
        return QStringLiteral("it saw the request come from another address than %1 (a "
                              "temporary or private address of this computer's).")
            .arg(address(answer));
    case Kind::NotGlobal:
        return QStringLiteral("%1 is not a global IPv6 address.").arg(address(answer));
    case Kind::NotOnThisComputer:
        return QStringLiteral("this computer no longer has the address %1.").arg(address(answer));
    case Kind::NoSuchPinhole:
        return QStringLiteral("it holds no such pinhole.");
    case Kind::NoResources:
        return QStringLiteral("it has no room for another pinhole.");
    case Kind::NoAnswer:
        return QStringLiteral("it did not answer.");
    case Kind::Opened:
    case Kind::Closed:
    case Kind::Failed:
        break;
    }
    // Code 5 without a detail reads "error 5"; with the detail "busy" it reads "error 5: busy".
    return QStringLiteral("it refused (error %1%2).")
        .arg(outcome.code)
        .arg(outcome.detail.empty()
                 ? QString()
                 : QStringLiteral(": ") + QString::fromStdString(outcome.detail));
}

} // namespace

// A flag the router left out does not stand in the way: firewallEnabled true with
// inboundPinholeAllowed empty gives true, so the offer can follow the line saying that the router
// did not tell.
bool pinholeCanHelp(const FirewallAnswer& answer) {
    return answer.protocol == Protocol::Pcp ||
           (answer.protocol == Protocol::UpnpIgd && answer.firewallEnabled != false &&
            answer.inboundPinholeAllowed != false);
}

QStringList describeFirewallAnswer(const FirewallAnswer& answer) {
    switch (answer.protocol) {
    case Protocol::None:
        return {QStringLiteral("No router answered about its IPv6 firewall over UPnP or PCP (it "
                               "may be switched off on the router).")};
    case Protocol::NotGlobal:
        return {QStringLiteral("%1 is not a global IPv6 address, so the router was not asked to "
                               "open its IPv6 firewall for it.")
                    .arg(address(answer))};
    case Protocol::NotOnThisComputer:
        return {QStringLiteral("This computer no longer has the IPv6 address %1, so the router "
                               "was not asked about it.")
                    .arg(address(answer))};
    case Protocol::Pcp:
        return {QStringLiteral("The router answered over PCP: it can be asked to open its IPv6 "
                               "firewall."),
                Offer};
    case Protocol::UpnpIgd:
        break;
    }
    QStringList lines{upnpStatusLine(answer)};
    if (pinholeCanHelp(answer))
        lines << Offer;
    return lines;
}

QString describePinhole(const PinholeOutcome& outcome, const FirewallAnswer& answer,
                        const QString& leaseEnd) {
    // The address and the time go into one arg call, which fills %2 and %3 in a single pass; in
    // separate calls, a percent sign with a digit in the address would be taken for a marker.
    if (outcome.kind == Kind::Opened)
        return QStringLiteral("UDP %1 is now open to this computer (%2) over IPv6 until %3. Press "
                              "Go to test it again.")
            .arg(outcome.port)
            .arg(address(answer), leaseEnd);
    if (outcome.kind == Kind::Closed)
        return QStringLiteral("The router closed the pinhole for UDP %1.").arg(outcome.port);
    return QStringLiteral("The router did not open UDP %1 over IPv6: ").arg(outcome.port) +
           refusal(outcome, answer);
}
