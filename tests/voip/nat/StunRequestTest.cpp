#include "StunRequest.h"
#include "StunMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The answer the responder gives is cut to the request's size, so a request must hold room for
// its fullest answer: four IPv6 addresses of 24 bytes each after the 20-byte header. stund, the
// lab's older server, refuses a SOFTWARE whose length is not a multiple of 4.
constexpr std::size_t FullestAnswer = 20 + 4 * 24;

TEST(StunRequestTest, RoomForTheFullestAnswerAndExactlyWhatIsAsked) {
    struct Case {
        const char* name;
        StunAsk ask;
        std::optional<stun_change_req> change;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"plain", {}, std::nullopt, std::nullopt},
        {"change both", {true, true, std::nullopt}, stun_change_req{true, true}, std::nullopt},
        {"change the port",
         {false, true, std::nullopt},
         stun_change_req{false, true},
         std::nullopt},
        {"change the address",
         {true, false, std::nullopt},
         stun_change_req{true, false},
         std::nullopt},
        {"another port", {false, false, 5060}, std::nullopt, 5060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransactionId id = newTransactionId();
        const auto bytes = bindingRequest(id, c.ask);
        EXPECT_GE(bytes.size(), FullestAnswer);
        const DecodedStun decoded = decodeStun(bytes);
        ASSERT_TRUE(decoded.message);
        EXPECT_TRUE(isBindingRequest(bytes, id));
        const stun_attr* software = stun_msg_attr(decoded.message.get(), STUN_ATTR_SOFTWARE);
        ASSERT_TRUE(software);
        EXPECT_EQ(std::strlen(software->v.software) % 4, 0u);
        const stun_attr* change = stun_msg_attr(decoded.message.get(), STUN_ATTR_CHANGE_REQ);
        ASSERT_EQ(change != nullptr, c.change.has_value());
        if (change) {
            EXPECT_EQ(change->v.change_req.ip, c.change->ip);
            EXPECT_EQ(change->v.change_req.port, c.change->port);
        }
        const stun_attr* port = stun_msg_attr(decoded.message.get(), STUN_ATTR_RESP_PORT);
        ASSERT_EQ(port != nullptr, c.port.has_value());
        if (port) {
            EXPECT_EQ(port->v.resp_port, *c.port);
        }
    }
}

TEST(StunRequestTest, EachTransactionHasAnIdOfItsOwn) {
    const TransactionId first = newTransactionId();
    const TransactionId second = newTransactionId();
    EXPECT_NE(first, second);
    EXPECT_FALSE(isBindingRequest(bindingRequest(first), second));
}

// An answer written byte by byte: XOR-MAPPED-ADDRESS and/or the old MAPPED-ADDRESS, each with its
// own address, so which one is read shows.
std::vector<std::uint8_t> answer(bool xorMapped, bool mapped) {
    std::vector<std::uint8_t> bytes{0x01, 0x01, 0, 0, 0x21, 0x12, 0xA4, 0x42};
    bytes.resize(20, 7);
    const auto attribute = [&bytes](std::uint16_t type, std::vector<std::uint8_t> value) {
        bytes.insert(bytes.end(),
                     {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0,
                      static_cast<std::uint8_t>(value.size())});
        bytes.insert(bytes.end(), value.begin(), value.end());
    };
    if (xorMapped) {
        // 198.51.100.7:40000, each XORed with the magic cookie.
        attribute(0x0020,
                  {0, 1, 0x9C ^ 0x21, 0x40 ^ 0x12, 198 ^ 0x21, 51 ^ 0x12, 100 ^ 0xA4, 7 ^ 0x42});
    }
    if (mapped) {
        attribute(0x0001, {0, 1, 0x13, 0xC4, 203, 0, 113, 9}); // 203.0.113.9:5060
    }
    bytes[3] = static_cast<std::uint8_t>(bytes.size() - 20);
    return bytes;
}

std::string mappedOf(const std::vector<std::uint8_t>& bytes) {
    const auto reply = readBindingAnswer(bytes);
    if (!reply) {
        return "none";
    }
    char text[64] = {};
    sa_ntop(&reply->mapped, text, sizeof text);
    return std::string(text) + ":" + std::to_string(sa_port(&reply->mapped));
}

TEST(StunRequestTest, ReadsTheXorMappedAddressFirstAndTheOldOneFromAnOldServer) {
    EXPECT_EQ(mappedOf(answer(true, true)), "198.51.100.7:40000");
    EXPECT_EQ(mappedOf(answer(false, true)), "203.0.113.9:5060");
    EXPECT_EQ(mappedOf(answer(false, false)), "none");
}

} // namespace
