// What the router's IPv6 firewall said, in the words the log shows: every answer and every
// outcome of a pinhole request, the router's own words where it gave no reason of its own.
#include "PinholeDiagnosis.h"

#include <gtest/gtest.h>

namespace {

using Kind = PinholeOutcome::Kind;
using Protocol = FirewallAnswer::Protocol;

// The hint is also the marker that the firewall test searches for: a row whose lines contain it is
// a row where pinholeCanHelp must be true. The texts are compared whole, so a change of wording in
// the program has to be repeated here to the letter.
const QString Offer = QStringLiteral("To have the router let a failed port in to this computer "
                                     "over IPv6, right-click its slot or this log.");

// Each flag has three states: true, false, and empty for a router that did not tell. The address
// is fixed because the expected texts below spell it out.
FirewallAnswer igd(std::optional<bool> enabled, std::optional<bool> allowed) {
    FirewallAnswer answer;
    answer.protocol = Protocol::UpnpIgd;
    answer.globalAddress = "2001:db8:6e::10";
    answer.firewallEnabled = enabled;
    answer.inboundPinholeAllowed = allowed;
    return answer;
}

// Takes the address from igd and leaves both flags empty, so rows made with it rest on the
// protocol alone.
FirewallAnswer of(Protocol protocol) {
    FirewallAnswer answer = igd(std::nullopt, std::nullopt);
    answer.protocol = protocol;
    return answer;
}

// Each row compares the complete list, so a missing line, an extra one or another order fails, not
// just different words.
TEST(PinholeDiagnosis, TellsWhatTheRouterAnsweredAndOffersAPinholeOnlyWhereOneCanHelp) {
    const QString upnp = QStringLiteral("The router answered over UPnP IGD: ");
    const struct {
        const char* name;
        FirewallAnswer answer;
        QStringList lines;
    } cases[] = {
        {"no router",
         of(Protocol::None),
         {"No router answered about its IPv6 firewall over UPnP or PCP (it may be switched off "
          "on the router)."}},
        {"not global",
         of(Protocol::NotGlobal),
         {"2001:db8:6e::10 is not a global IPv6 address, so the router was not asked to open its "
          "IPv6 firewall for it."}},
        {"not this computer's",
         of(Protocol::NotOnThisComputer),
         {"This computer no longer has the IPv6 address 2001:db8:6e::10, so the router was not "
          "asked about it."}},
        {"PCP",
         of(Protocol::Pcp),
         {"The router answered over PCP: it can be asked to open its IPv6 firewall.", Offer}},
        {"pinholes allowed",
         igd(true, true),
         {upnp + "its IPv6 firewall lets pinholes be opened.", Offer}},
        {"firewall off",
         igd(false, true),
         {upnp + "its IPv6 firewall is off, so something else drops the port (this computer's "
                 "firewall, or another one on the way)."}},
        {"no pinholes", igd(true, false), {upnp + "its IPv6 firewall lets no pinholes be opened."}},
        {"status not told",
         igd(std::nullopt, std::nullopt),
         {upnp + "it did not tell whether its IPv6 firewall lets pinholes be opened.", Offer}},
        {"half the status told",
         igd(true, std::nullopt),
         {upnp + "it did not tell whether its IPv6 firewall lets pinholes be opened.", Offer}},
    };
    for (const auto& c : cases) {
        // All rows share the same two expectations, so only this trace tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeFirewallAnswer(c.answer), c.lines);
        // Ties the yes-or-no answer to the text, so the two cannot drift apart. With the firewall
        // off, for example, the row has pinholes allowed but no offer, so false is expected; with
        // only half the status told, the offer is there and true is expected.
        EXPECT_EQ(pinholeCanHelp(c.answer), c.lines.contains(Offer));
    }
}

TEST(PinholeDiagnosis, TellsHowEachRequestEnded) {
    // Opens the line of every kind except Opened and Closed; what follows it is the reason.
    const QString refused = QStringLiteral("The router did not open UDP 5060 over IPv6: ");
    const struct {
        Kind kind;
        // Shown to the user only for Failed. The other rows carry codes such as 606 or 704 to show
        // that their own wording replaces the number.
        int code;
        // The router's words, put after the code when there are any: 402 with "Invalid Args" gives
        // "(error 402: Invalid Args)", while 501 with an empty text gives "(error 501)" without a
        // colon.
        const char* detail;
        QString line;
    } cases[] = {
        {Kind::Opened, 0, "",
         "UDP 5060 is now open to this computer (2001:db8:6e::10) over IPv6 until 05.01.2027 "
         "06:00:00. Press Go to test it again."},
        {Kind::Closed, 0, "", "The router closed the pinhole for UDP 5060."},
        {Kind::NotAuthorized, 606, "",
         refused + "it does not let this computer open its IPv6 firewall."},
        {Kind::AddressMismatch, 12, "",
         refused + "it saw the request come from another address than 2001:db8:6e::10 (a "
                   "temporary or private address of this computer's)."},
        {Kind::NotGlobal, 0, "", refused + "2001:db8:6e::10 is not a global IPv6 address."},
        {Kind::NotOnThisComputer, 0, "",
         refused + "this computer no longer has the address 2001:db8:6e::10."},
        {Kind::NoSuchPinhole, 704, "", refused + "it holds no such pinhole."},
        {Kind::NoResources, 701, "", refused + "it has no room for another pinhole."},
        {Kind::NoAnswer, 0, "", refused + "it did not answer."},
        {Kind::Failed, 402, "Invalid Args", refused + "it refused (error 402: Invalid Args)."},
        {Kind::Failed, 501, "", refused + "it refused (error 501)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Made anew for each row, so no field carries over from the row before.
        PinholeOutcome outcome;
        outcome.kind = c.kind;
        outcome.port = 5060;
        outcome.code = c.code;
        outcome.detail = c.detail;
        // The outcome is given no address here, so the one in the expected lines comes from the
        // answer. The end time is passed for every row but may appear only in the Opened line.
        EXPECT_EQ(describePinhole(outcome, igd(true, true), "05.01.2027 06:00:00"), c.line);
    }
}

} // namespace
