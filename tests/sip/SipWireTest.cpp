// Framing SIP messages in a stream, their Content-Length, and the echo's record of what arrived.
#include "SipWire.h"
#include "EchoRecord.h"
#include "SipFraming.h"
#include "SipMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = SipFrame::Kind;

// Has no closing empty line, so a case can add its own headers and ending.
const std::string Head = "OPTIONS sip:echo@192.0.2.1 SIP/2.0\r\n"
                         "Via: SIP/2.0/TCP 192.0.2.10:5060;branch=z9hG4bK1\r\n"
                         "CSeq: 1 OPTIONS\r\n";

TEST(SipFraming, AMessageEndsAfterItsHeadAndTheBodyItsContentLengthCounts) {
    // In the two cases at the limit, the header's name and the two line ends take 7 bytes beside
    // Head, so a filler shorter by 7 gives exactly the limit. Leaving off only 3 fills it with no
    // line end at all.
    const struct {
        std::string bytes;
        Kind kind;
        std::size_t size;
    } cases[] = {
        {Head + "Content-Length: 4\r\n\r\nbody", Kind::Complete, Head.size() + 25},
        {Head + "Content-Length: 4\r\n\r\nbodyNEXT", Kind::Complete, Head.size() + 25},
        {Head + "l: 4\r\n\r\nbody", Kind::Complete, Head.size() + 12},
        {Head + "content-length:4\r\n\r\nbody", Kind::Complete, Head.size() + 24},
        {Head + "\r\n", Kind::Complete, Head.size() + 2},
        {"OPTIONS sip:a SIP/2.0\nl: 1\n\nx", Kind::Complete, 29},
        {Head + "Content-Length: 12\r\n\r\ntwelve bytes", Kind::Complete, Head.size() + 34},
        {Head + "Content-Length: 00000004\r\n\r\nbody", Kind::Complete, Head.size() + 32},
        // "c" is Content-Type's compact name, not a length.
        {Head + "c: application/sdp\r\nl: 4\r\n\r\nbody", Kind::Complete, Head.size() + 32},
        {Head + "Content-Length: 4\r\n\r\nbod", Kind::NeedMoreBytes, 0},
        {Head, Kind::NeedMoreBytes, 0},
        {"", Kind::NeedMoreBytes, 0},
        {Head + "Content-Length: -5\r\n\r\n", Kind::Invalid, 0},
        {Head + "Content-Length: 4x\r\n\r\n", Kind::Invalid, 0},
        {Head + "Content-Length: 123456789\r\n\r\n", Kind::Invalid, 0},
        {Head + "Content-Length: 9000\r\n\r\n", Kind::Invalid, 0},
        {Head + "Content-Length: 1\r\nl: 2\r\n\r\nxx", Kind::Invalid, 0},
        {Head + "X: " + std::string(MaxSipMessageSize, 'a'), Kind::Invalid, 0},
        {Head + "Content-Length: 4\r\nl: 4\r\n\r\nbody", Kind::Complete, Head.size() + 31},
        // At exactly the largest size a message still frames; a head that fills it cannot end.
        {Head + "X: " + std::string(MaxSipMessageSize - Head.size() - 7, 'a') + "\r\n\r\n",
         Kind::Complete, MaxSipMessageSize},
        {Head + "X: " + std::string(MaxSipMessageSize - Head.size() - 3, 'a'), Kind::Invalid, 0},
    };
    for (const auto& c : cases) {
        const auto frame = frameSipMessage(c.bytes, MaxSipMessageSize);
        // Cut to 200 bytes, as some cases are as long as the largest message.
        EXPECT_EQ(frame.kind, c.kind) << c.bytes.substr(0, 200);
        EXPECT_EQ(frame.size, c.size) << c.bytes.substr(0, 200);
    }
}

TEST(EchoRecord, ARecordReadsBackExactlyAndAnythingElseIsNone) {
    // The second message holds a zero byte, a byte above 127 and a line break. Its length is given
    // because a plain C string would stop at that first zero. Ports 1 and 65535 are the ends of
    // the usable range, and the last message is empty.
    const EchoRecord records[] = {
        {"udp", "198.51.100.7", 5060, Head + "\r\n"},
        {"tcp", "2001:db8::7", 1, std::string("\0\xff\r\n binary", 11)},
        {"udp", "203.0.113.1", 65535, ""},
    };
    for (const auto& record : records) {
        const std::string encoded = encodeEchoRecord(record);
        EXPECT_EQ(decodeEchoRecord(encoded), record) << record.address;
        // It travels as a body of text: nothing but base64's letters.
        EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789+/="),
                  std::string::npos)
            << record.address;
    }
    // Folded by a relay into lines, it still reads.
    std::string folded = encodeEchoRecord(records[0]);
    folded.insert(10, "\r\n");
    // This position counts the two bytes just put in, so the second fold falls after 18 of the
    // encoded characters.
    folded.insert(20, " \t");
    EXPECT_EQ(decodeEchoRecord(folded), records[0]);
    // It is decoding that has to turn down an unknown transport and an empty address; encoding
    // still gives a string for both.
    for (const EchoRecord& odd :
         {EchoRecord{"sctp", "198.51.100.7", 5060, "x"}, EchoRecord{"udp", "", 5060, "x"}})
        EXPECT_EQ(decodeEchoRecord(encodeEchoRecord(odd)), std::nullopt) << odd.transport;
    for (const std::string& body : {std::string(), std::string("not base64 at all!"),
                                    std::string("UFQtRUNITyAx"), std::string("AAAA")})
        EXPECT_EQ(decodeEchoRecord(body), std::nullopt) << body;
}

// An echo holds one message: a stream that unpacks to far more is refused, not unpacked.
TEST(EchoRecord, ARecordThatUnpacksHugeIsRefused) {
    // A million equal bytes pack very small, so the length of the encoded text alone would not
    // give this record away.
    const EchoRecord huge{"udp", "192.0.2.1", 1, std::string(1'000'000, 'x')};
    EXPECT_EQ(decodeEchoRecord(encodeEchoRecord(huge)), std::nullopt);
}

TEST(SipMessage, TheHeadersComeInWireOrderWithCompactFormsKnown) {
    // The compact v and l are known as Via and Content-Length, and the two Via headers stay
    // separate. X-PT-Token is found by its lower-case name.
    const auto message = decodeSipMessage(
        "INVITE sip:echo@192.0.2.1 SIP/2.0\r\nv: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK2\r\n"
        "Via: SIP/2.0/UDP 192.0.2.11;branch=z9hG4bK3\r\nX-PT-Token: ab12\r\nl: 2\r\n\r\nhi");
    // The ASSERT checks end the test at once, because the lines after them read the message and
    // index its headers.
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isRequest);
    EXPECT_EQ(message->method, "INVITE");
    ASSERT_EQ(message->headers.size(), 4u);
    EXPECT_EQ(message->headers[0].id, SipHeaderId::Via);
    EXPECT_EQ(message->headers[1].value, "SIP/2.0/UDP 192.0.2.11;branch=z9hG4bK3");
    EXPECT_EQ(message->named("x-pt-token")->value, "ab12");
    EXPECT_EQ(message->first(SipHeaderId::ContentLength)->value, "2");
    EXPECT_EQ(message->body, "hi");
    for (const std::string& junk : {std::string("GET / HTTP/1.1\r\n\r\n"), std::string("\r\n\r\n"),
                                    std::string("\x01\x02\r\n\r\n", 6)})
        EXPECT_FALSE(decodeSipMessage(junk)) << junk;
}

} // namespace
