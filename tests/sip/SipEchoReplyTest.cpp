// What the SIP echo answers, from bytes alone: never to an unproven datagram, never more bytes
// than came, and always the bytes exactly as they arrived.
#include "SipEchoReply.h"
#include "AddressTokens.h"
#include "EchoAnswer.h"
#include "SipRequests.h"
#include "SipWire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = SipEchoReply::Kind;

const SipEchoSource Source{"udp", asio::ip::make_address("198.51.100.7"), 40000};

std::string request(SipRequestKind kind, const std::string& token = "ab") {
    return sipRequest({kind, SipTransport::Udp, "192.0.2.10", 5060, token, 7, "u1"});
}

const TokenCheck Proven = [](std::string_view token) { return token == "ab"; };

// The record in an answer, as the check reads it.
EchoRecord recordIn(const std::string& answer) {
    const auto read = readEchoAnswer(answer);
    EXPECT_TRUE(read.record) << read.problem;
    return read.record.value_or(EchoRecord{});
}

TEST(SipEchoReply, AProvenDatagramGetsItsBytesBackInNoMoreBytes) {
    for (const auto kind :
         {SipRequestKind::Register, SipRequestKind::Invite, SipRequestKind::Large}) {
        const std::string sent = request(kind);
        const auto reply = replyToDatagram(sent, Source, Proven);
        ASSERT_EQ(reply.kind, Kind::Echoed);
        EXPECT_LE(reply.answer.size(), sent.size());
        const auto record = recordIn(reply.answer);
        EXPECT_EQ(record.arrived, sent);
        EXPECT_EQ(record.address, "198.51.100.7");
        EXPECT_EQ(record.port, 40000);
        EXPECT_EQ(readEchoAnswer(reply.answer).sequence, 7u);
        // A server's answer carries a tag in To; one the request had stays.
        EXPECT_NE(reply.answer.find("\r\nTo: <sip:"), std::string::npos);
        EXPECT_NE(reply.answer.find(">;tag=pt-echo\r\n"), std::string::npos) << reply.answer;
    }
    const std::string tagged =
        "OPTIONS sip:a SIP/2.0\r\nVia: SIP/2.0/UDP a;branch=z9hG4bK1\r\nTo: <sip:b>;tag=9\r\n"
        "X-PT-Token: ab\r\nX-PT-Padding: " +
        std::string(400, 'x') + "\r\n\r\n";
    const auto reply = replyToDatagram(tagged, Source, Proven);
    EXPECT_NE(reply.answer.find("\r\nTo: <sip:b>;tag=9\r\n"), std::string::npos) << reply.answer;
}

std::string replacedEverywhere(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The check's requests leave room for their echo even after an ALG on the way has put a short
// outside address wherever a long LAN address stood, and its received= and rport= on Via: else
// such a line would be told as losing every request.
TEST(SipEchoReply, EveryRequestOfTheCheckHasRoomForItsEchoAfterAnAlgRewroteIt) {
    const AddressTokens tokens(AddressTokens::randomKey(), std::chrono::seconds(300));
    const auto now = AddressTokens::Clock::now();
    const SipEchoSource outside{"udp", asio::ip::make_address("192.0.2.1"), 65535};
    const std::string token = tokens.issue(outside.address, now);
    const TokenCheck proven = [&](std::string_view t) {
        return tokens.holds(t, outside.address, now);
    };
    for (const auto kind :
         {SipRequestKind::Register, SipRequestKind::Invite, SipRequestKind::Large}) {
        for (const unsigned sequence : {1u, 12u}) {
            const std::string sent =
                sipRequest({kind, SipTransport::Udp, "198.51.100.100", 5060, token, sequence,
                            "18446744073709551615-4-" + std::to_string(sequence)});
            const std::string arrived =
                replacedEverywhere(replacedEverywhere(sent, "198.51.100.100", "192.0.2.1"),
                                   ";rport\r\n", ";received=192.0.2.1;rport=65535\r\n");
            const auto reply = replyToDatagram(arrived, outside, proven);
            EXPECT_EQ(reply.kind, Kind::Echoed) << arrived;
            EXPECT_EQ(recordIn(reply.answer).arrived, arrived);
        }
    }
}

TEST(SipEchoReply, ADatagramWithoutAValidTokenOrNotARequestGetsNothing) {
    const std::string invite = request(SipRequestKind::Invite);
    std::string unpadded = invite;
    unpadded.erase(unpadded.find("X-PT-Padding"),
                   unpadded.find("\r\n", unpadded.find("X-PT-Padding")) -
                       unpadded.find("X-PT-Padding") + 2);
    const struct {
        std::string datagram;
        Kind kind;
        bool answered;
    } cases[] = {
        {request(SipRequestKind::Invite, "cd"), Kind::Unproven, false},
        {request(SipRequestKind::Invite, ""), Kind::Unproven, false},
        {"SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP a;branch=z9hG4bK1\r\nX-PT-Token: ab\r\n\r\n",
         Kind::NotARequest, false},
        {"GET / HTTP/1.1\r\nX-PT-Token: ab\r\n\r\n", Kind::NotARequest, false},
        {std::string("\0\x01\x02\xff", 4), Kind::NotARequest, false},
        {invite.substr(0, 60), Kind::NotARequest, false},
        {invite + std::string(9000, 'x'), Kind::NotARequest, false},
        // Its echo would not fit: a short refusal, itself no larger than the datagram.
        {unpadded, Kind::DoesNotFit, true},
        {"ACK sip:a SIP/2.0\r\nVia: SIP/2.0/UDP a;branch=z9hG4bK1\r\nX-PT-Token: ab\r\n\r\n",
         Kind::NoAnswerDue, false},
    };
    for (const auto& c : cases) {
        const auto reply = replyToDatagram(c.datagram, Source, Proven);
        EXPECT_EQ(reply.kind, c.kind) << c.datagram.substr(0, 80);
        EXPECT_EQ(!reply.answer.empty(), c.answered) << c.datagram.substr(0, 80);
        EXPECT_LE(reply.answer.size(), c.datagram.size());
    }
}

// The refusals are held to the same bound as the echo: a datagram too short for even them gets
// nothing, and a wait under a second is told as one.
TEST(SipEchoReply, RefusalsAreNoLargerThanTheirDatagramEither) {
    const std::string tiny =
        "OPTIONS sip:a SIP/2.0\r\nVia: SIP/2.0/UDP a;branch=z9hG4bK1\r\nX-PT-Token: ab\r\n\r\n";
    const auto reply = replyToDatagram(tiny, Source, Proven);
    EXPECT_EQ(reply.kind, Kind::DoesNotFit);
    EXPECT_EQ(reply.answer, "");
    EXPECT_EQ(busyAnswer(tiny, std::chrono::seconds(5), tiny.size()), "");
    const std::string sent = request(SipRequestKind::Register);
    const std::string busy = busyAnswer(sent, std::chrono::seconds(0), sent.size());
    EXPECT_TRUE(busy.starts_with("SIP/2.0 503 Service Unavailable\r\n")) << busy;
    EXPECT_NE(busy.find("\r\nRetry-After: 1\r\n"), std::string::npos) << busy;
    EXPECT_NE(busy.find("\r\nCSeq: 7 REGISTER\r\n"), std::string::npos) << busy;
    EXPECT_LE(busy.size(), sent.size());
    // The largest datagram the echo reads is still answered.
    std::string largest = request(SipRequestKind::Register);
    const auto padding = largest.find("X-PT-Padding: ") + 14;
    largest.insert(padding, MaxSipMessageSize - largest.size(), 'x');
    ASSERT_EQ(largest.size(), MaxSipMessageSize);
    EXPECT_EQ(replyToDatagram(largest, Source, Proven).kind, Kind::Echoed);
}

// A Content-Length that no longer counts the body is what the check looks for: echoed as it came.
TEST(SipEchoReply, ADatagramWhoseContentLengthIsWrongIsEchoedAsItCame) {
    std::string sent = request(SipRequestKind::Invite);
    sent += "a=extra\r\n";
    const auto reply = replyToDatagram(sent, Source, Proven);
    ASSERT_EQ(reply.kind, Kind::Echoed);
    EXPECT_EQ(recordIn(reply.answer).arrived, sent);
}

TEST(SipEchoReply, AStreamIsFramedByContentLengthAndItsRestEchoedAtItsEnd) {
    const SipEchoSource tcp{"tcp", Source.address, Source.port};
    const std::string first = request(SipRequestKind::Register);
    const std::string second = request(SipRequestKind::Invite);
    const std::string both = first + second;
    auto reply = replyToStream(both, tcp, false);
    ASSERT_EQ(reply.kind, Kind::Echoed);
    EXPECT_EQ(reply.consumed, first.size());
    EXPECT_EQ(recordIn(reply.answer).arrived, first);

    const std::string cut = second.substr(0, second.size() - 10);
    EXPECT_EQ(replyToStream(cut, tcp, false).kind, Kind::NeedMoreBytes);
    reply = replyToStream(cut, tcp, true);
    ASSERT_EQ(reply.kind, Kind::Echoed);
    EXPECT_EQ(recordIn(reply.answer).arrived, cut);
    reply = replyToStream("a=rest of a body\r\n", tcp, true);
    ASSERT_EQ(reply.kind, Kind::Echoed);
    EXPECT_EQ(recordIn(reply.answer).arrived, "a=rest of a body\r\n");

    for (const std::string& bad :
         {std::string("GET / HTTP/1.1\r\n\r\n"), std::string(9000, 'a'),
          std::string("INVITE sip:a SIP/2.0\r\nContent-Length: 99999\r\n\r\n"),
          std::string("\x16\x03\x01\r\n\r\n")}) {
        reply = replyToStream(bad, tcp, false);
        EXPECT_EQ(reply.kind, Kind::NotARequest) << bad.substr(0, 40);
        EXPECT_TRUE(reply.answer.starts_with("SIP/2.0 400 ")) << reply.answer;
        EXPECT_EQ(reply.consumed, bad.size());
    }
}

} // namespace
