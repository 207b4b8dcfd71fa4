#include "PingProtocol.h"
#include "PlatformErrors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct RequestCase {
    std::int32_t port;
    std::array<std::uint8_t, 4> wire;
};

TEST(PingProtocol, EncodesAndDecodesRequestsLittleEndianWithTheFullValue) {
    const RequestCase cases[] = {
        {5060, {0xC4, 0x13, 0x00, 0x00}},  {1, {0x01, 0x00, 0x00, 0x00}},
        {65535, {0xFF, 0xFF, 0x00, 0x00}}, {70000, {0x70, 0x11, 0x01, 0x00}},
        {0, {0x00, 0x00, 0x00, 0x00}},     {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {65536, {0x00, 0x00, 0x01, 0x00}}, {INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(EncodePingRequest(c.port), c.wire);
        EXPECT_EQ(DecodePingRequest(c.wire), c.port);
    }
}

TEST(PingProtocol, RequestsForSeveralPortsFollowEachOtherWithNothingBetween) {
    Bytes stream;
    for (const std::int32_t port : {5060, 5061, 5062}) {
        const auto request = EncodePingRequest(port);
        stream.insert(stream.end(), request.begin(), request.end());
    }
    EXPECT_EQ(stream,
              (Bytes{0xC4, 0x13, 0x00, 0x00, 0xC5, 0x13, 0x00, 0x00, 0xC6, 0x13, 0x00, 0x00}));
}

struct CodeCase {
    Bytes datagram;
    std::int32_t code;
};

TEST(PingProtocol, ReadsTheCodeFromTheFirstFourBytesOnly) {
    Bytes longPing(8192, 0x5A);
    longPing[0] = 0xAB;
    longPing[1] = 0x3B;
    longPing[2] = 0x01;
    longPing[3] = 0x00;
    const CodeCase cases[] = {
        {{0xAB, 0x3B, 0x01, 0x00}, PingCode},
        {{0xAB, 0x3B, 0x01, 0x00, 0xFF}, PingCode},
        {longPing, PingCode},
        {{0x00, 0x01, 0x3B, 0xAB}, -1422196480},
        {{0x00, 0x00, 0x00, 0x00, 0xAB, 0x3B, 0x01, 0x00}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datagram.size());
        EXPECT_EQ(ReadPingCode(c.datagram), c.code);
    }
    EXPECT_EQ(PingCode, 0x00013BAB);
}

TEST(PingProtocol, DatagramShorterThanFourBytesIsAStreamReadError) {
    for (const Bytes& datagram : {Bytes{}, Bytes{0xAB}, Bytes{0xAB, 0x3B, 0x01}}) {
        SCOPED_TRACE(datagram.size());
        try {
            ReadPingCode(datagram);
            ADD_FAILURE() << "no error for a datagram of " << datagram.size() << " bytes";
        } catch (const EReadError& error) {
            EXPECT_STREQ(error.what(), "Stream read error");
        }
    }
}

} // namespace
