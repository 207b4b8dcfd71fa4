// What the lab's SIP helper does to a message, line by line, against what the kernel's nf_nat_sip
// does: the lab's ALG rows are only as good as this.
#include "SipRewrite.h"
#include "SipFraming.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using sipalg::Direction;

const sipalg::Mapping Nat{{"198.51.100.10", 5060}, {"203.0.113.2", 5060}};
const sipalg::Mapping NatNewPort{{"198.51.100.10", 5060}, {"203.0.113.2", 41000}};

std::string message(std::initializer_list<std::string> head, const std::string& body = {}) {
    std::string text;
    for (const std::string& line : head)
        text.append(line).append("\r\n");
    return text + "\r\n" + body;
}

const std::string Offer = "v=0\r\n"
                          "o=- 1 1 IN IP4 198.51.100.10\r\n"
                          "s=-\r\n"
                          "c=IN IP4 198.51.100.10\r\n"
                          "t=0 0\r\n"
                          "m=audio 4000 RTP/AVP 0\r\n";
const std::string OfferMapped = "v=0\r\n"
                                "o=- 1 1 IN IP4 203.0.113.2\r\n"
                                "s=-\r\n"
                                "c=IN IP4 203.0.113.2\r\n"
                                "t=0 0\r\n"
                                "m=audio 5000 RTP/AVP 0\r\n";
const std::string OfferElsewhere = "v=0\r\n"
                                   "o=- 1 1 IN IP4 192.0.2.77\r\n"
                                   "s=-\r\n"
                                   "c=IN IP4 192.0.2.77\r\n"
                                   "t=0 0\r\n"
                                   "m=audio 4000 RTP/AVP 0\r\n";

struct Case {
    const char* name;
    std::string sent;
    sipalg::Mapping mapping;
    Direction direction;
    const char* transport;
    sipalg::Behaviour behaviour;
    // Empty: dropped.
    std::optional<std::string> passed;
};

std::string length(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size());
}

sipalg::Behaviour staleLength() {
    sipalg::Behaviour behaviour;
    behaviour.fixContentLength = false;
    return behaviour;
}

sipalg::Behaviour blind() {
    sipalg::Behaviour behaviour;
    behaviour.blindOnTheWayBack = true;
    return behaviour;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table{
        {"RegisterAddressesOfTheConnectionOnly",
         message({"REGISTER sip:198.51.100.10:5060 SIP/2.0",
                  "Via: SIP/2.0/UDP 198.51.100.10:5060;branch=z9hG4bK1;rport",
                  "Via: SIP/2.0/UDP 198.51.100.10:5070;branch=z9hG4bK0",
                  "From: <sip:alice@198.51.100.10>;tag=1", "To: <sip:alice@198.51.100.10:5060>",
                  "Call-ID: 1@198.51.100.10",
                  "Contact: <sip:alice@198.51.100.10:5060>, <sip:alice@198.51.100.10:5999>",
                  "CSeq: 1 REGISTER", "Content-Length: 0"}),
         NatNewPort,
         Direction::Out,
         "UDP",
         {},
         message({"REGISTER sip:203.0.113.2:41000 SIP/2.0",
                  "Via: SIP/2.0/UDP 203.0.113.2:41000;branch=z9hG4bK1;rport",
                  "Via: SIP/2.0/UDP 198.51.100.10:5070;branch=z9hG4bK0",
                  "From: <sip:alice@203.0.113.2:41000>;tag=1", "To: <sip:alice@203.0.113.2:41000>",
                  "Call-ID: 1@198.51.100.10",
                  "Contact: <sip:alice@203.0.113.2:41000>, <sip:alice@198.51.100.10:5999>",
                  "CSeq: 1 REGISTER", "Content-Length: 0"})},
        {"CompactHeadersAndOnlyTheCarryingTransportsVia",
         message({"OPTIONS sip:echo@203.0.113.10 SIP/2.0",
                  "v: SIP/2.0/TCP 198.51.100.10:5060;branch=z9hG4bK2",
                  "v: SIP/2.0/UDP 198.51.100.10;branch=z9hG4bK3", "f: sip:bob@198.51.100.10;tag=2",
                  "t: sip:echo@203.0.113.10", "m: <sips:bob@198.51.100.10>", "l: 0"}),
         Nat,
         Direction::Out,
         "UDP",
         {},
         message({"OPTIONS sip:echo@203.0.113.10 SIP/2.0",
                  "v: SIP/2.0/TCP 198.51.100.10:5060;branch=z9hG4bK2",
                  "v: SIP/2.0/UDP 203.0.113.2:5060;branch=z9hG4bK3",
                  "f: sip:bob@203.0.113.2:5060;tag=2", "t: sip:echo@203.0.113.10",
                  "m: <sips:bob@203.0.113.2:5060>", "l: 0"})},
        {"InviteSdpOfTheLanHostAndItsLength",
         message({"INVITE sip:echo@203.0.113.10 SIP/2.0",
                  "Via: SIP/2.0/TCP 198.51.100.10:5060;branch=z9hG4bK4", "CSeq: 1 INVITE",
                  "Content-Type: application/sdp", length(Offer)},
                 Offer),
         Nat,
         Direction::Out,
         "TCP",
         {},
         message({"INVITE sip:echo@203.0.113.10 SIP/2.0",
                  "Via: SIP/2.0/TCP 203.0.113.2:5060;branch=z9hG4bK4", "CSeq: 1 INVITE",
                  "Content-Type: application/sdp", length(OfferMapped)},
                 OfferMapped)},
        {"StaleContentLength",
         message({"INVITE sip:echo@203.0.113.10 SIP/2.0", "CSeq: 1 INVITE",
                  "Content-Type: application/sdp", length(Offer)},
                 Offer),
         Nat, Direction::Out, "UDP", staleLength(),
         message({"INVITE sip:echo@203.0.113.10 SIP/2.0", "CSeq: 1 INVITE",
                  "Content-Type: application/sdp", length(Offer)},
                 OfferMapped)},
        {"SdpOfAnotherHostStays",
         message({"INVITE sip:echo@203.0.113.10 SIP/2.0", "CSeq: 1 INVITE",
                  "Content-Type: application/sdp", length(OfferElsewhere)},
                 OfferElsewhere),
         Nat,
         Direction::Out,
         "UDP",
         {},
         message({"INVITE sip:echo@203.0.113.10 SIP/2.0", "CSeq: 1 INVITE",
                  "Content-Type: application/sdp", length(OfferElsewhere)},
                 OfferElsewhere)},
        {"SdpOfARegisterStays",
         message({"REGISTER sip:echo@203.0.113.10 SIP/2.0", "CSeq: 1 REGISTER",
                  "Content-Type: application/sdp", length(Offer)},
                 Offer),
         Nat,
         Direction::Out,
         "UDP",
         {},
         message({"REGISTER sip:echo@203.0.113.10 SIP/2.0", "CSeq: 1 REGISTER",
                  "Content-Type: application/sdp", length(Offer)},
                 Offer)},
        {"SdpWithoutAConnectionAddressIsDropped",
         message({"INVITE sip:echo@203.0.113.10 SIP/2.0", "CSeq: 1 INVITE",
                  "Content-Type: application/sdp", "Content-Length: 37"},
                 "v=0\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"),
         Nat,
         Direction::Out,
         "UDP",
         {},
         std::nullopt},
        {"NotSipPassesAsItCame",
         "GET / HTTP/1.1\r\nHost: 198.51.100.10:5060\r\n\r\n",
         Nat,
         Direction::Out,
         "TCP",
         {},
         "GET / HTTP/1.1\r\nHost: 198.51.100.10:5060\r\n\r\n"},
        {"AnswerViaReceivedAndRportBack",
         message({"SIP/2.0 200 OK",
                  "Via: SIP/2.0/UDP 203.0.113.2:41000;branch=z9hG4bK1;received=203.0.113.2;"
                  "rport=41000",
                  "Contact: <sip:alice@203.0.113.2:41000>", "CSeq: 1 REGISTER",
                  "Content-Length: 11"},
                 "203.0.113.2"),
         NatNewPort,
         Direction::Back,
         "UDP",
         {},
         message({"SIP/2.0 200 OK",
                  "Via: SIP/2.0/UDP 198.51.100.10:5060;branch=z9hG4bK1;received=198.51.100.10;"
                  "rport=5060",
                  "Contact: <sip:alice@198.51.100.10:5060>", "CSeq: 1 REGISTER",
                  "Content-Length: 11"},
                 "203.0.113.2")},
        {"CarelessHelperRewritesTheAnswersTextToo",
         message({"SIP/2.0 200 OK", "X-Seen: 203.0.113.2:5060", "CSeq: 1 OPTIONS",
                  "Content-Length: 16"},
                 "203.0.113.2:5060"),
         Nat, Direction::Back, "UDP", blind(),
         message({"SIP/2.0 200 OK", "X-Seen: 198.51.100.10:5060", "CSeq: 1 OPTIONS",
                  "Content-Length: 18"},
                 "198.51.100.10:5060")},
    };
    return table;
}

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class SipRewrite : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(SipRewrite, PassesWhatTheKernelsHelperWould) {
    const Case& row = GetParam();
    EXPECT_EQ(sipalg::rewrite(row.sent, row.mapping, row.direction, row.transport, row.behaviour),
              row.passed);
}

INSTANTIATE_TEST_SUITE_P(Messages, SipRewrite, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(SipFraming, CutsTheStreamAtContentLength) {
    std::string stream = message({"OPTIONS sip:a SIP/2.0", "l: 3"}, "abc") + "SIP/2.0 200";
    EXPECT_EQ(nextSipMessage(stream), message({"OPTIONS sip:a SIP/2.0", "l: 3"}, "abc"));
    EXPECT_EQ(nextSipMessage(stream), std::nullopt);
    stream += " OK\r\nContent-Length: 2\r\n\r\nx";
    EXPECT_EQ(nextSipMessage(stream), std::nullopt);
    stream += "y";
    EXPECT_EQ(nextSipMessage(stream), "SIP/2.0 200 OK\r\nContent-Length: 2\r\n\r\nxy");
    EXPECT_EQ(stream, "");
}
