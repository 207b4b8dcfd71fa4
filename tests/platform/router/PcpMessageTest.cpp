// PCP's MAP request as sent, and what a hostile or broken server's answers come to: each is
// taken for the answer only when it is a whole one to this request, and each taken one has an
// outcome.
#include "PcpMessage.h"
#include "PcpMapExample.h"
#include "PcpOutcome.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Kind = PinholeOutcome::Kind;

Pcp::MapRequest asked() {
    return examplePcpMapRequest();
}

// miniupnpd's answer to asked(): success, 7200 s, the client's own address and port.
std::vector<std::uint8_t> answer(std::uint8_t result = 0, std::uint32_t lifetime = 7200) {
    std::vector<std::uint8_t> bytes = Pcp::mapRequest(asked());
    bytes[1] = 0x81;
    bytes[3] = result;
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(lifetime >> (24 - 8 * i));
    // Epoch, then the reserved 12 bytes where the request had the client's address.
    std::fill(bytes.begin() + 8, bytes.begin() + 24, 0);
    bytes[11] = 42;
    return bytes;
}

std::vector<std::uint8_t> with(std::vector<std::uint8_t> bytes, std::size_t at,
                               std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

std::vector<std::uint8_t> resized(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(PcpMessage, MapRequestIsSixtyBytesLaidOutAsTheServerReadsThem) {
    const auto request = asked();
    const std::vector<std::uint8_t> bytes = Pcp::mapRequest(request);
    ASSERT_EQ(bytes.size(), 60u);
    // Version 2, MAP, two reserved bytes that must be 0.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)),
              (std::vector<std::uint8_t>{2, 1, 0, 0}));
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 8)),
              (std::vector<std::uint8_t>{0, 0, 0x1c, 0x20}));
    EXPECT_TRUE(std::equal(request.client.begin(), request.client.end(), bytes.begin() + 8));
    EXPECT_TRUE(std::equal(request.nonce.begin(), request.nonce.end(), bytes.begin() + 24));
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 36, bytes.begin() + 40)),
              (std::vector<std::uint8_t>{17, 0, 0, 0}));
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 40, bytes.begin() + 44)),
              (std::vector<std::uint8_t>{0x13, 0xc4, 0x13, 0xc4}));
    EXPECT_TRUE(std::equal(request.client.begin(), request.client.end(), bytes.begin() + 44));
    // ANNOUNCE: version 2, opcode 0, lifetime 0, the client's address.
    std::vector<std::uint8_t> announce{2, 0, 0, 0, 0, 0, 0, 0};
    announce.insert(announce.end(), request.client.begin(), request.client.end());
    EXPECT_EQ(Pcp::announceRequest(request.client), announce);
}

TEST(PcpMessage, AnAnswerIsTakenOnlyWhenItIsWholeAndForThisRequest) {
    const std::vector<std::uint8_t> good = answer();
    std::vector<std::uint8_t> withOption = good;
    withOption.insert(withOption.end(), {1, 0, 0, 0});
    const struct {
        const char* name;
        std::vector<std::uint8_t> datagram;
        bool taken;
    } cases[] = {
        {"whole", good, true},
        {"with an option after it", withOption, true},
        {"a byte short", resized(good, 59), false},
        {"not a multiple of four", resized(good, 61), false},
        {"as long as a PCP message can be", resized(good, 1100), true},
        {"longer than any PCP message", resized(good, 1104), false},
        {"the header alone, success", resized(good, 24), false},
        {"empty", {}, false},
        {"the request itself", Pcp::mapRequest(asked()), false},
        {"an ANNOUNCE answer", with(good, 1, 0x80), false},
        {"version 1, success", with(good, 0, 1), false},
        {"another nonce", with(good, 24, 0xff), false},
        {"another protocol", with(good, 36, 6), false},
        {"another internal port", with(good, 41, 0xc5), false},
        // A refusal may come as the header alone, or from a server of another version.
        {"the header alone, refused", resized(answer(2), 24), true},
        {"version 1, unsupported version", resized(with(answer(1), 0, 1), 24), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pcp::readMapAnswer(c.datagram, asked()).has_value(), c.taken);
    }
    const auto read = Pcp::readMapAnswer(good, asked());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lifetime, 7200u);
    EXPECT_EQ(read->externalPort, 5060);
    EXPECT_EQ(read->externalAddress, asked().client);
    // Every byte of the lifetime in its place.
    const auto long_lived = Pcp::readMapAnswer(answer(0, 0x12345678), asked());
    ASSERT_TRUE(long_lived);
    EXPECT_EQ(long_lived->lifetime, 0x12345678u);
    EXPECT_TRUE(Pcp::readAnnounceAnswer(resized(with(good, 1, 0x80), 24)));
    EXPECT_FALSE(Pcp::readAnnounceAnswer(resized(good, 24)));
}

TEST(PcpOutcome, EveryAnswerComesToAnOutcomeThatNeverOutlastsWhatWasAsked) {
    Pcp::MapRequest closing = asked();
    closing.lifetime = 0;
    const struct {
        const char* name;
        std::optional<std::vector<std::uint8_t>> datagram;
        Pcp::MapRequest request;
        Kind kind;
        std::uint32_t lease;
    } cases[] = {
        {"opened", answer(), asked(), Kind::Opened, 7200},
        {"opened for less", answer(0, 600), asked(), Kind::Opened, 600},
        {"opened for ever", answer(0, 0xffffffff), asked(), Kind::Opened, 7200},
        {"granted no time", answer(0, 0), asked(), Kind::Failed, 0},
        {"another external port", with(answer(), 55, 0xc5), asked(), Kind::Failed, 0},
        {"another external address", with(answer(), 59, 0x11), asked(), Kind::Failed, 0},
        {"closed", answer(0, 0), closing, Kind::Closed, 0},
        {"not authorized", answer(2), asked(), Kind::NotAuthorized, 0},
        {"no resources", answer(8), asked(), Kind::NoResources, 0},
        {"address mismatch", answer(12), asked(), Kind::AddressMismatch, 0},
        {"malformed request", answer(3), asked(), Kind::Failed, 0},
        {"a result no one knows", answer(200), asked(), Kind::Failed, 0},
        {"no answer", std::nullopt, asked(), Kind::NoAnswer, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = c.datagram ? Pcp::readMapAnswer(*c.datagram, c.request) : std::nullopt;
        ASSERT_EQ(read.has_value(), c.datagram.has_value());
        const PinholeOutcome outcome = pinholeOutcomeOf(read, c.request);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.leaseSeconds, c.lease);
        EXPECT_EQ(outcome.port, 5060);
        EXPECT_EQ(outcome.pinhole.nonce, c.request.nonce);
        // The result code is what the log shows for a refusal it has no words of its own for.
        EXPECT_EQ(outcome.code, read ? read->result : 0);
        // A refusal with no name of its own says what the router gave.
        EXPECT_TRUE(outcome.kind != Kind::Failed || !outcome.detail.empty());
    }
}

} // namespace
