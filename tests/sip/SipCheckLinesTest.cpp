// What the check tells the user, for each kind of finding: the words and what to do next.
#include "SipCheck.h"
#include "SipRequests.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Outcome = SipExchange::Outcome;

// The sizes and the problem text turn up in the expected words: 1400 in "the large message (1400
// bytes)", the problem in brackets after "got no echo". A lost exchange carries the UDP wording
// whatever the transport of its path.
SipExchange exchange(SipRequestKind kind, Outcome outcome) {
    SipExchange e;
    e.kind = kind;
    e.outcome = outcome;
    e.size = kind == SipRequestKind::Large ? 1'400 : 800;
    e.problem = outcome == Outcome::Lost ? "no answer over UDP" : "";
    return e;
}

// One outcome covers both small requests, the registration and the call, and the large one has its
// own, which comes first in the arguments. The order of the exchanges is relied on below, where
// index 1 is the call. Local port 5060 goes to echo port 5060, any other to 5080.
SipPath path(SipTransport transport, std::uint16_t localPort, Outcome large = Outcome::Echoed,
             Outcome small = Outcome::Echoed) {
    SipPath p;
    p.transport = transport;
    p.localPort = localPort;
    p.echoPort = localPort == 5060 ? 5060 : 5080;
    p.exchanges = {exchange(SipRequestKind::Register, small),
                   exchange(SipRequestKind::Invite, small), exchange(SipRequestKind::Large, large)};
    return p;
}

SipCheckReport ran(std::vector<SipPath> paths) {
    SipCheckReport report;
    report.outcome = SipCheckReport::Outcome::Ran;
    report.server = "test.invalid";
    report.paths = std::move(paths);
    return report;
}

// Joins the lines so that one search covers the whole report; words that run across two lines
// would not be found.
std::string allOf(const SipCheckReport& report) {
    std::string text;
    for (const auto& line : sipCheckLines(report))
        text += line + "\n";
    return text;
}

// Only the call on the first UDP path is touched and the other three paths stay clean, so a single
// altered exchange has to be enough for the verdict Rewritten. The flag sets the length mismatch
// apart from the rewrite, so its sentence can be tested both present and absent.
SipCheckReport withRewrite(bool staleLength) {
    auto udp = path(SipTransport::Udp, 5060);
    udp.exchanges[1].changes = {
        {SipLineChange::Kind::Changed, "c=IN IP4 192.0.2.10", "c=IN IP4 203.0.113.5"},
        {SipLineChange::Kind::Added, "", "Via: SIP/2.0/UDP 198.51.100.1"}};
    udp.exchanges[1].contentLengthMismatch = staleLength;
    return ran({udp, path(SipTransport::Tcp, 5060), path(SipTransport::Udp, 40000),
                path(SipTransport::Tcp, 40000)});
}

// A helper that drops calls but lets the registration through loses more than the large one.
SipPath callsLost() {
    // Starts with only the large request lost, then replaces the call at index 1, so that the
    // registration alone is echoed. The report must then name the call and not put the loss down
    // to size.
    auto udp = path(SipTransport::Udp, 5060, Outcome::Lost);
    udp.exchanges[1] = exchange(SipRequestKind::Invite, Outcome::Lost);
    return udp;
}

// All three requests are marked as not sent and the path itself carries the reason, which the
// report quotes after "could not run".
SipPath portInUse() {
    auto udp = path(SipTransport::Udp, 40000, Outcome::NotSent, Outcome::NotSent);
    udp.problem = "port 40000 is in use";
    return udp;
}

TEST(SipCheckLines, EachFindingIsToldWithWhatToDo) {
    SipCheckReport tooOld;
    tooOld.outcome = SipCheckReport::Outcome::TooOld;
    SipCheckReport refused;
    refused.outcome = SipCheckReport::Outcome::Refused;
    refused.retryAfter = std::chrono::seconds(40);
    SipCheckReport unreachable;
    unreachable.outcome = SipCheckReport::Outcome::Unreachable;
    unreachable.server = "test.invalid";
    unreachable.detail = "cannot connect: Connection refused";
    // The advice depends on which requests were lost and where. Everything lost over UDP but
    // echoed over TCP suggests TCP, the large one alone points to its size, and losses on both
    // transports point to a firewall. A path that could not run makes the verdict Lossy even if
    // the others were clean.
    const struct {
        SipCheckReport report;
        SipCheckVerdict verdict;
        std::vector<std::string> told;
    } cases[] = {
        {ran({path(SipTransport::Udp, 5060), path(SipTransport::Tcp, 5060)}),
         SipCheckVerdict::Clean,
         {"nothing rewrote the SIP messages"}},
        {withRewrite(false),
         SipCheckVerdict::Rewritten,
         {"over UDP from port 5060 to the server's port 5060: the call arrived rewritten",
          "\"SIP ALG\", \"SIP helper\" or \"SIP passthrough\"", "ask your provider",
          "  changed: \"c=IN IP4 192.0.2.10\" became \"c=IN IP4 203.0.113.5\"",
          "  added: \"Via: SIP/2.0/UDP 198.51.100.1\""}},
        {withRewrite(true),
         SipCheckVerdict::Rewritten,
         {"the Content-Length no longer matches the body"}},
        {ran({path(SipTransport::Udp, 5060, Outcome::Lost, Outcome::Lost),
              path(SipTransport::Tcp, 5060)}),
         SipCheckVerdict::Lossy,
         {"lost over UDP, while over TCP they arrived", "set the phone to use TCP",
          "SIP check: nothing rewrote the SIP messages that arrived."}},
        {ran({path(SipTransport::Udp, 5060, Outcome::Lost), path(SipTransport::Tcp, 5060)}),
         SipCheckVerdict::Lossy,
         {"the large message (1400 bytes) was lost, the smaller ones arrived",
          "over about 1300 bytes"}},
        {ran({path(SipTransport::Udp, 5060, Outcome::Lost, Outcome::Lost),
              path(SipTransport::Tcp, 5060, Outcome::Lost, Outcome::Lost)}),
         SipCheckVerdict::Lossy,
         {"over UDP from port 5060 to the server's port 5060: the registration got no echo (no "
          "answer over UDP)",
          "firewall"}},
        {ran({callsLost()}), SipCheckVerdict::Lossy, {"5060: the call got no echo"}},
        {ran({path(SipTransport::Udp, 5060), path(SipTransport::Tcp, 5060), portInUse()}),
         SipCheckVerdict::Lossy,
         {"SIP check over UDP from port 40000 to the server's port 5080 could not run: port 40000 "
          "is in use; stop what uses the port"}},
        {tooOld, SipCheckVerdict::CouldNotRun, {"this server does not offer that check"}},
        {refused, SipCheckVerdict::CouldNotRun, {"refused it for now; try again in 40 seconds"}},
        {unreachable,
         SipCheckVerdict::CouldNotRun,
         {"test.invalid could not be reached (cannot connect: Connection refused)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verdictOf(c.report), c.verdict);
        const std::string text = allOf(c.report);
        for (const auto& words : c.told)
            EXPECT_NE(text.find(words), std::string::npos) << words << "\nin:\n" << text;
    }
    // The same rewrite without the stale length must not mention Content-Length, which shows that
    // the sentence follows the flag and not the changed lines.
    EXPECT_EQ(allOf(withRewrite(false)).find("Content-Length"), std::string::npos);
    // Paths that ran tell nothing of their own when nothing went wrong.
    EXPECT_EQ(
        sipCheckLines(ran({path(SipTransport::Udp, 5060), path(SipTransport::Tcp, 5060)})).size(),
        1u);
}

// The values are chosen to be found again: port 5062 belongs in the request line, Via and Contact
// but not in From or To, 3 is the CSeq number, "0a" the token, and "u" marks the branch, the
// Call-ID and the o= line.
TEST(SipRequests, TheLanAddressStandsWhereAPhonePutsItsOwn) {
    const std::string invite =
        sipRequest({SipRequestKind::Invite, SipTransport::Tcp, "192.0.2.10", 5062, "0a", 3, "u"});
    for (const std::string_view part :
         {"INVITE sip:echo@192.0.2.10:5062 SIP/2.0\r\n",
          "Via: SIP/2.0/TCP 192.0.2.10:5062;branch=z9hG4bKu;rport\r\n",
          "From: <sip:port-test@192.0.2.10>", "To: <sip:echo@192.0.2.10>",
          "Contact: <sip:port-test@192.0.2.10:5062;transport=tcp>", "CSeq: 3 INVITE\r\n",
          "X-PT-Token: 0a\r\n", "o=port-test u 1 IN IP4 192.0.2.10\r\n", "c=IN IP4 192.0.2.10\r\n",
          "m=audio 49170 RTP/AVP", "Max-Forwards: 70\r\n", "Call-ID: u@192.0.2.10\r\n",
          "Content-Type: application/sdp\r\n"})
        EXPECT_NE(invite.find(part), std::string::npos) << part;
    // Expires belongs to the registration alone, and Content-Type to requests with a body, so each
    // is checked as absent from the other kind.
    EXPECT_EQ(invite.find("Expires:"), std::string::npos);
    // A registration that leaves nothing registered, with no body to type.
    const std::string registration =
        sipRequest({SipRequestKind::Register, SipTransport::Udp, "192.0.2.10", 5062, "0a", 1, "u"});
    EXPECT_NE(registration.find("Expires: 0\r\n"), std::string::npos);
    EXPECT_EQ(registration.find("Content-Type:"), std::string::npos);
    // Strictly greater: a large request of exactly LargeSipRequestSize bytes would fail here.
    EXPECT_GT(
        sipRequest({SipRequestKind::Large, SipTransport::Udp, "192.0.2.10", 5062, "0a", 3, "u"})
            .size(),
        LargeSipRequestSize);
}

} // namespace
