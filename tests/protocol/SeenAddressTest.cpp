// The question for the address the test server saw, and the line it answers with.
#include "SeenAddress.h"
#include "PingProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = SeenAddressVerdict::Kind;

SeenAddressVerdict read(const std::string& text) {
    return readSeenAddress(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A server that reads any 4 bytes as a port finds none in the question, nor in its low 16 bits.
TEST(SeenAddress, TheQuestionNamesNoPort) {
    const auto bytes = EncodePingRequest(SeenAddressQuestion);
    EXPECT_EQ(std::vector(bytes.begin(), bytes.end()),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xA5}));
    EXPECT_LT(SeenAddressQuestion, 0);
    EXPECT_EQ(SeenAddressQuestion & 0xFFFF, 0);
}

TEST(SeenAddress, ALineIsReadAsWrittenAndAnythingElseIsNone) {
    const struct {
        std::string bytes;
        SeenAddressVerdict verdict;
    } cases[] = {
        {"PT-SEEN 203.0.113.3\n", {Kind::Seen, "203.0.113.3"}},
        {"PT-SEEN 2001:db8::1\n", {Kind::Seen, "2001:db8::1"}},
        {"PT-SEEN 203.0.113.3 later-field\n", {Kind::Seen, "203.0.113.3"}},
        {"PT-SEEN 198.51.100.9 ~\n", {Kind::Seen, "198.51.100.9"}},
        {"PT-SEEN 2001:DB8:aAfF::9\n", {Kind::Seen, "2001:DB8:aAfF::9"}},
        {"PT-SEEN 203.0.113.3 \x01\n", {Kind::NotSeen, {}}},
        {"PT-SEEN 203.0.113.3 \x7f\n", {Kind::NotSeen, {}}},
        {"PT-SEEN 2001:db8::g\n", {Kind::NotSeen, {}}},
        {"PT-SEEN 2001:db8::G\n", {Kind::NotSeen, {}}},
        {"PT-SEEN 2001:db8::/\n", {Kind::NotSeen, {}}},
        {"PT-SEEN 203.0.113.3\nmore", {Kind::Seen, "203.0.113.3"}},
        {"", {Kind::NeedMoreBytes, {}}},
        {"PT-S", {Kind::NeedMoreBytes, {}}},
        {"PT-SEEN 203.0", {Kind::NeedMoreBytes, {}}},
        {"PT-REFUSED rate-limit 40\n", {Kind::NotSeen, {}}},
        {"PT-SEEN \n", {Kind::NotSeen, {}}},
        {"PT-SEEN  203.0.113.3\n", {Kind::NotSeen, {}}},
        {"PT-SEEN 203.0.113.3;x\n", {Kind::NotSeen, {}}},
        {"PT-SEEN 203.0.113.3\r\n", {Kind::NotSeen, {}}},
        {"PT-SEEN " + std::string(46, '1') + "\n", {Kind::NotSeen, {}}},
        {"PT-SEEN " + std::string(56, '1'), {Kind::NotSeen, {}}},
        {std::string("PT-SEEN 1\0\n", 11), {Kind::NotSeen, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.bytes), c.verdict) << c.bytes;
}

TEST(SeenAddress, EachAddressReadsBackFromItsLineAndEveryPrefixWaitsForMore) {
    for (const char* address : {"127.0.0.1", "203.0.113.3", "2001:db8::1",
                                "2001:0db8:ffff:ffff:ffff:ffff:255.255.255.255"}) {
        const EncodedSeenAddress line = encodeSeenAddress(address);
        EXPECT_EQ(readSeenAddress(line.view()), (SeenAddressVerdict{Kind::Seen, address}));
        for (std::size_t size = 0; size < line.size; ++size)
            EXPECT_EQ(readSeenAddress(line.view().first(size)).kind, Kind::NeedMoreBytes)
                << address << " cut at " << size;
    }
}

// No address is that long; a text that is gets cut to the longest one and the line still fits.
TEST(SeenAddress, ATextLongerThanAnyAddressIsCutToFitTheLine) {
    const EncodedSeenAddress line = encodeSeenAddress(std::string(100, '1'));
    EXPECT_LE(line.size, MaxSeenAddressSize);
    EXPECT_EQ(readSeenAddress(line.view()), (SeenAddressVerdict{Kind::Seen, std::string(45, '1')}));
}

} // namespace
