// What the tool tells a user about the router after a failed run, and after a forward it asked for.
#include "RouterDiagnosis.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Protocol = RouterAnswer::Protocol;
using Kind = ForwardOutcome::Kind;

// This computer's address in every answer. The expected texts repeat it as a literal, so both must
// change together. A forward counts as leading here only if its target equals this address.
constexpr const char* Here = "198.51.100.10";
const QString Offer = QStringLiteral(
    "To have the router forward a failed port to this computer, right-click its slot or this log.");
// The shared ending for a router whose own address is not public, or that has none. It rules out
// any forward, so the rows that use it expect neither lines for single ports nor the offer.
const QString NatAhead = QStringLiteral(
    "your provider's own NAT (or a second router) stands between this router and the internet; a "
    "forward on this router cannot make the port reachable.");

// The map tells three things apart: a port with a target is forwarded there, a port with an empty
// value is known to have no forward, and a port that is absent was not told by the router. Mixing
// up the last two would turn "did not say" into "No forward".
RouterAnswer upnp(std::string external, std::map<std::uint16_t, std::optional<PortForward>> told) {
    return {Protocol::UpnpIgd, std::move(external), std::move(told), Here,
            "http://198.51.100.1:5000/rootDesc.xml"};
}

// One router answer with the ports that failed, and the complete lines the user should then read,
// in order.
struct AnswerCase {
    const char* name;
    RouterAnswer answer;
    std::vector<std::uint16_t> failedPorts;
    QStringList lines;
    // The address the test server saw the connection come from. Rows that leave it empty expect no
    // comparison with the router's address.
    QString serverSaw = {};
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure, not the raw
// bytes of the struct.
void PrintTo(const AnswerCase& row, std::ostream* out) {
    *out << row.name;
}

class RouterDiagnosisLines : public testing::TestWithParam<AnswerCase> {};

// Compares the full list, so the order of the ports and the presence or absence of the offer are
// checked along with the words.
TEST_P(RouterDiagnosisLines, TellWhatTheRouterSaidInPlainWords) {
    EXPECT_EQ(describeRouterAnswer(GetParam().answer, GetParam().failedPorts, GetParam().serverSaw),
              GetParam().lines);
}

// The first line wherever the UPnP router gives this public address and the server saw no other
// one. If the server saw another, the warning about a second NAT takes its place and stands alone.
const QString PublicLine =
    QStringLiteral("The router answered over UPnP IGD: its internet address is 203.0.113.2.");

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterDiagnosisLines,
    testing::Values(
        AnswerCase{"NoRouterAnswered",
                   {},
                   {5060},
                   {"No router answered UPnP or NAT-PMP (it may be switched off on the router)."}},
        AnswerCase{"NoRouterOnTheWay",
                   {Protocol::NotOnTheWay, "", {}, "", ""},
                   {5060},
                   {"The test server is reached without a router in between, so no router was "
                    "asked."}},
        AnswerCase{"EachPortAsTheRouterHoldsIt",
                   upnp("203.0.113.2", {{5060, PortForward{"198.51.100.20", 5060}},
                                        {40001, PortForward{Here, 40001}},
                                        {40002, std::nullopt},
                                        {40003, PortForward{Here, 40013}}}),
                   {5060, 40001, 40002, 40003, 40004},
                   {PublicLine,
                    "UDP 5060 is forwarded to another computer (198.51.100.20), not to this one "
                    "(198.51.100.10).",
                    "UDP 40001 is forwarded here, so something between the router and this "
                    "program drops it (this computer's firewall, or the router's own filter).",
                    "No forward for UDP 40002.",
                    "UDP 40003 is forwarded to this computer, but to its port 40013.",
                    "The router did not say whether UDP 40004 is forwarded.", Offer}},
        // Nothing a forward could mend: no hint to make one.
        AnswerCase{"EveryFailedPortForwardedAlready",
                   upnp("203.0.113.2", {{5060, PortForward{"198.51.100.20", 5060}},
                                        {40001, PortForward{Here, 40001}}}),
                   {5060, 40001},
                   {PublicLine,
                    "UDP 5060 is forwarded to another computer (198.51.100.20), not to this one "
                    "(198.51.100.10).",
                    "UDP 40001 is forwarded here, so something between the router and this "
                    "program drops it (this computer's firewall, or the router's own filter)."}},
        AnswerCase{"TheServerSawTheRouterAddress",
                   upnp("203.0.113.2", {{5060, std::nullopt}}),
                   {5060},
                   {PublicLine, "No forward for UDP 5060.", Offer},
                   "203.0.113.2"},
        AnswerCase{"TheServerSawAnotherAddress",
                   upnp("203.0.113.2", {{5060, std::nullopt}}),
                   {5060},
                   {"The router says its internet address is 203.0.113.2, but the test server saw "
                    "this computer's connection come from 203.0.113.3: a second NAT (your "
                    "provider's, or another router) may stand in front of this router, and then a "
                    "forward on this router cannot make the port reachable."},
                   "203.0.113.3"},
        AnswerCase{"OnlyTheFailedPortsAreTold",
                   upnp("203.0.113.2", {{5060, std::nullopt}, {40001, std::nullopt}}),
                   {40001},
                   {PublicLine, "No forward for UDP 40001.", Offer}},
        AnswerCase{"CarrierNatAddress",
                   upnp("100.64.0.2", {{5060, std::nullopt}}),
                   {5060},
                   {"The router's internet address 100.64.0.2 is not a public one: " + NatAhead}},
        AnswerCase{
            "PrivateAddressOfASecondRouter",
            upnp("192.168.178.20", {}),
            {5060},
            {"The router's internet address 192.168.178.20 is not a public one: " + NatAhead}},
        AnswerCase{"NoAddressOfItsOwn",
                   {Protocol::NatPmp, "0.0.0.0", {}, Here, "198.51.100.1"},
                   {5060},
                   {"The router answered over NAT-PMP and says it has no internet address of its "
                    "own: " +
                    NatAhead}},
        AnswerCase{"AddressNotTold",
                   upnp("", {{5060, std::nullopt}}),
                   {5060},
                   {"The router answered over UPnP IGD but did not tell its internet address.",
                    "No forward for UDP 5060.", Offer}},
        AnswerCase{"NatPmpCannotListForwards",
                   {Protocol::NatPmp, "203.0.113.2", {}, Here, "198.51.100.1"},
                   {5060, 40001},
                   {"The router answered over NAT-PMP: its internet address is 203.0.113.2.",
                    "NAT-PMP does not tell which ports the router forwards.", Offer}}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// The same kind of answer as above, but judged for a single port and with only a yes or no
// expected.
struct HelpCase {
    const char* name;
    RouterAnswer answer;
    QString serverSaw;
    bool helps; // for UDP 5060
};

// Two things must hold for a yes: nothing suggests another NAT in front of the router, and the
// port is neither forwarded correctly nor taken by another computer. A forward of 5060 to port
// 5070 here still counts as mendable, while one to 5060 here does not. What the router left
// untold, its address or the port's state, does not prevent the offer.
TEST(RouterDiagnosis, AForwardIsOfferedOnlyWhereItCanHelp) {
    // The row with empty braces uses a default answer, which has to mean that no router answered.
    // NatPmp expects a yes although that protocol lists no forwards, because an unknown state may
    // still be a missing forward.
    const HelpCase cases[] = {
        {"NotForwarded", upnp("203.0.113.2", {{5060, std::nullopt}}), "", true},
        {"NotTold", upnp("203.0.113.2", {}), "", true},
        {"AddressNotTold", upnp("", {}), "", true},
        {"ToAnotherPortHere", upnp("203.0.113.2", {{5060, PortForward{Here, 5070}}}), "", true},
        {"HereAlready", upnp("203.0.113.2", {{5060, PortForward{Here, 5060}}}), "", false},
        {"ToAnotherComputer", upnp("203.0.113.2", {{5060, PortForward{"198.51.100.20", 5060}}}), "",
         false},
        {"CarrierAddress", upnp("100.64.0.2", {}), "", false},
        {"NoAddressOfItsOwn", upnp("0.0.0.0", {}), "", false},
        {"ServerSawTheSame", upnp("203.0.113.2", {}), "203.0.113.2", true},
        {"ServerSawAnother", upnp("203.0.113.2", {}), "203.0.113.3", false},
        {"NatPmp", {Protocol::NatPmp, "203.0.113.2", {}, Here, "198.51.100.1"}, "", true},
        {"NoRouter", {}, "", false},
        {"NotOnTheWay", {Protocol::NotOnTheWay, "", {}, "", ""}, "", false},
    };
    // A row that fails does not stop the loop; the name tells which ones did.
    for (const HelpCase& c : cases)
        EXPECT_EQ(forwardCanHelp(c.answer, c.serverSaw, 5060), c.helps) << c.name;
}

TEST(RouterDiagnosis, OnlyTheCarrierPrivateAndUnspecifiedRangesAreBehindAnotherNat) {
    for (const char* address : {"100.64.0.0", "100.127.255.255", "10.0.0.0", "10.255.255.255",
                                "172.16.0.1", "172.31.255.255", "192.168.0.1", "0.0.0.0"})
        EXPECT_TRUE(isBehindAnotherNat(QString::fromLatin1(address))) << address;
    for (const char* address :
         {"100.63.255.255", "100.128.0.0", "9.255.255.255", "11.0.0.0", "172.15.255.255",
          "172.32.0.0", "192.167.255.255", "192.169.0.0", "203.0.113.2", "198.51.100.1", "",
          "garbage", "100.64.0.0.1", "2001:db8::1"})
        EXPECT_FALSE(isBehindAnotherNat(QString::fromLatin1(address))) << address;
}

// Code and detail have defaults because a forward that was made has neither.
ForwardOutcome outcome(Kind kind, std::uint32_t lease, std::uint16_t publicPort, int code = 0,
                       std::string detail = {}) {
    // Filled by position, so the order here must match the order of the fields in ForwardOutcome.
    return {kind, lease, publicPort, code, std::move(detail)};
}

// The outcome of one request for UDP 5060 and the single line that reports it.
struct ForwardCase {
    const char* name;
    ForwardOutcome outcome;
    std::optional<PortForward> elsewhere;
    QString line;
};

void PrintTo(const ForwardCase& row, std::ostream* out) {
    *out << row.name;
}

class ForwardLines : public testing::TestWithParam<ForwardCase> {};

// The requested port is always 5060, so the public port in the outcome decides the wording of a
// success: 5060 is reported as made, while 61000 is reported as a port that the test cannot pass
// through. The end time arrives as finished text, which is why leases of 7200 and 3600 seconds
// show the same time.
TEST_P(ForwardLines, SayWhatWasMadeOrWhyNot) {
    EXPECT_EQ(describeForward(GetParam().outcome, 5060, Here, "21.12.2026 12:40:00",
                              GetParam().elsewhere),
              GetParam().line);
}

// The NoAnswer row passes a default outcome, so a ForwardOutcome that nobody filled in must read
// as silence from the router, not as success. Codes appear in the text only for Failed; 718, 606,
// 725 and -52 are replaced by words of their own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardLines,
    testing::Values(
        ForwardCase{"Made",
                    outcome(Kind::Made, 7200, 5060),
                    {},
                    "UDP 5060 is now forwarded to this computer (198.51.100.10) until 21.12.2026 "
                    "12:40:00. Press Go to test it again."},
        ForwardCase{"AnotherPublicPortGiven",
                    outcome(Kind::Made, 3600, 61000),
                    {},
                    "The router forwards UDP 61000 instead of 5060 to this computer "
                    "(198.51.100.10) until 21.12.2026 12:40:00; a test of port 5060 cannot pass "
                    "through it."},
        ForwardCase{"ConflictNamesTheOtherComputer", outcome(Kind::Conflict, 0, 0, 718),
                    PortForward{"198.51.100.20", 5060},
                    "The router did not forward UDP 5060: it forwards that port to another "
                    "computer (198.51.100.20) already."},
        ForwardCase{"ConflictWithAComputerNotTold",
                    outcome(Kind::Conflict, 0, 0, 718),
                    {},
                    "The router did not forward UDP 5060: it forwards that port to another "
                    "computer already."},
        ForwardCase{"NoPermission",
                    outcome(Kind::NotAuthorized, 0, 0, 606),
                    {},
                    "The router did not forward UDP 5060: it does not let this computer make "
                    "forwards."},
        ForwardCase{"OnlyPermanentLeases",
                    outcome(Kind::LeaseNotSupported, 0, 0, 725),
                    {},
                    "The router did not forward UDP 5060: it makes only forwards that never end, "
                    "and this program asks for one that does."},
        ForwardCase{"NoInternetAddress",
                    outcome(Kind::NoInternetAddress, 0, 0, -52),
                    {},
                    "The router did not forward UDP 5060: it has no internet address of its own."},
        ForwardCase{"NoAnswer", {}, {}, "The router did not forward UDP 5060: it did not answer."},
        ForwardCase{"AnyOtherRefusalWithTheRoutersWords",
                    outcome(Kind::Failed, 0, 0, 501, "Action Failed"),
                    {},
                    "The router did not forward UDP 5060: it refused (error 501: Action Failed)."},
        ForwardCase{"AnyOtherRefusalWithoutWords",
                    outcome(Kind::Failed, 0, 0, 899),
                    {},
                    "The router did not forward UDP 5060: it refused (error 899)."}),
    [](const testing::TestParamInfo<ForwardCase>& info) { return std::string(info.param.name); });

// A router that learnt a public address by STUN, then found a NAT in front of it, refuses every
// forward with a bare error: the line says what that may mean.
TEST(RouterDiagnosis, ARefusalAfterTheRouterGaveItsAddressNamesASecondNat) {
    // The last argument is the internet address the router gave. The table above has the same
    // outcome without it and expects the bare refusal, so the longer explanation depends on that
    // address being passed. It is added to the router's code and words, not put in their place.
    EXPECT_EQ(describeForward(outcome(Kind::Failed, 0, 0, 501, "Action Failed"), 5060, Here,
                              "21.12.2026 12:40:00", {}, "203.0.113.3"),
              "The router did not forward UDP 5060: it refused (error 501: Action Failed). It gave "
              "203.0.113.3 as its internet address, yet refuses the forward: a second NAT (your "
              "provider's, or another router) may stand in front of this router, and then a "
              "forward on this router cannot make the port reachable.");
    // A refusal with a reason of its own names that reason only.
    EXPECT_EQ(describeForward(outcome(Kind::NotAuthorized, 0, 0, 606), 5060, Here,
                              "21.12.2026 12:40:00", {}, "203.0.113.3"),
              "The router did not forward UDP 5060: it does not let this computer make forwards.");
}

} // namespace
