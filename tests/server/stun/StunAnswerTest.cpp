/*
 * Feeds hand-built datagrams to answerStun and checks what comes back: a reason for silence, or an
 * answer's bytes, sending place and destination. cases() builds the table and gtest runs the one
 * test body for each row. The body compares raw bytes first, then decodes the answer to read the
 * values inside its attributes. The places are indexes 0 to 3 into a StunPlaces, and many rows
 * turn on size, since an answer may not be longer than its request.
 */
#include "StunAnswer.h"
#include "StunBytes.h"
#include "StunMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using asio::ip::make_address;
using Endpoint = asio::ip::udp::endpoint;
using namespace StunBytes;

const Endpoint Client{make_address("198.51.100.7"), 40000};
const Endpoint ClientV6{make_address("2001:db8::7"), 40000};

// The index is a pair of bits: bit 0 picks the second port, bit 1 the second address. Changing the
// port is index ^ 1, the address ^ 2 and both ^ 3, so from place 3 a changed address gives 3 ^ 2 =
// 1.
StunPlaces fullPlaces() {
    StunPlaces places;
    places.at[0] = Endpoint{make_address("192.0.2.1"), 3478};
    places.at[1] = Endpoint{make_address("192.0.2.1"), 3479};
    places.at[2] = Endpoint{make_address("192.0.2.2"), 3478};
    places.at[3] = Endpoint{make_address("192.0.2.2"), 3479};
    return places;
}

// The other three places stay empty, so a request to change address or port has nowhere to be
// answered from.
StunPlaces oneSocket() {
    StunPlaces places;
    places.at[0] = fullPlaces().at[0];
    return places;
}

// A missing attribute gives a default endpoint, which equals none of the addresses compared here,
// so the expectation fails instead of a null being read.
Endpoint addressIn(const stun_msg* message, std::uint16_t type) {
    const stun_attr* attribute = stun_msg_attr(message, type);
    if (!attribute) {
        return {};
    }
    Endpoint endpoint;
    // The attribute holds a socket address in the system's own layout; the family among the copied
    // bytes makes the endpoint IPv4 or IPv6.
    std::memcpy(endpoint.data(), &attribute->v.sa.u, attribute->v.sa.len);
    return endpoint;
}

struct Case {
    std::string name;
    std::vector<std::uint8_t> request;
    std::size_t arrivedOn;
    StunPlaces places;
    Endpoint source;
    // What comes back: nothing (and why), or an answer of this type from that place to there.
    std::optional<StunSilence> silence{};
    // Rows that expect silence stop before these fields; the others put {} in the place of
    // silence.
    std::uint16_t answerType = 0;
    std::size_t from = 0;
    Endpoint to{};
    std::vector<std::uint16_t> attributes{};
};

// Sizes decide many rows. A STUN header takes 20 bytes, an IPv4 address attribute 12, an IPv6 one
// 24, and values are padded to a multiple of 4. padding(8) makes a request of 20 + 4 + 8 = 32
// bytes, just enough for one IPv4 address. padding(24) makes 48: two IPv4 addresses need 44 and a
// third 56, while two IPv6 ones need 68. The 27 bytes of SOFTWARE become 28, giving 52.
std::vector<Case> cases() {
    const auto binding = [](std::vector<Attribute> attributes) {
        return message(BindingRequest, attributes);
    };
    // In the order the answer carries them, which is also the order in which they get the room:
    // the row for two expects the first two. Four IPv4 addresses take 20 + 4 * 12 = 68 bytes.
    const std::vector<std::uint16_t> full{0x0020, 0x802c, 0x802b, 0x0001};
    // An error without a reason text needs 20 + 8 + 8 = 36 bytes: the code and a list of one
    // unknown type. The row that just fits sends 36 as well, while a lone change request is 28
    // bytes and gets silence. The text row has 22 bytes, so it is not refused for being shorter
    // than a header.
    return {
        {"room for every address",
         binding({padding(80)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         0,
         Client,
         full},
        {"a bare header has no room for the mapped address", binding({}), 0, fullPlaces(), Client,
         StunSilence::TooShort},
        {"room for the mapped address alone",
         binding({padding(8)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         0,
         Client,
         {0x0020}},
        {"room for two",
         binding({padding(24)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         0,
         Client,
         {0x0020, 0x802c}},
        {"IPv6 addresses take more room",
         binding({padding(24)}),
         0,
         fullPlaces(),
         ClientV6,
         {},
         BindingSuccess,
         0,
         ClientV6,
         {0x0020}},
        {"a huge padding buys no padding back",
         binding({padding(1400)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         0,
         Client,
         full},
        {"no second address: no OTHER-ADDRESS",
         binding({padding(80)}),
         0,
         oneSocket(),
         Client,
         {},
         BindingSuccess,
         0,
         Client,
         {0x0020, 0x802b, 0x0001}},
        {"change the address and the port",
         binding({changeRequest(true, true), padding(80)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         3,
         Client,
         full},
        {"change the port",
         binding({changeRequest(false, true), padding(80)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         1,
         Client,
         full},
        {"change the address",
         binding({changeRequest(true, false), padding(80)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         2,
         Client,
         full},
        {"change from the other side",
         binding({changeRequest(true, false), padding(80)}),
         3,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         1,
         Client,
         full},
        {"change nothing",
         binding({changeRequest(false, false), padding(80)}),
         1,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         1,
         Client,
         full},
        {"a change it cannot make",
         binding({changeRequest(true, false), padding(80)}),
         0,
         oneSocket(),
         Client,
         {},
         BindingError,
         0,
         Client,
         {0x0009, 0x000a}},
        {"a change it cannot make, and no room to say so", binding({changeRequest(true, false)}), 0,
         oneSocket(), Client, StunSilence::NoRoomForError},
        {"the answer to the port asked for",
         binding({responsePort(5060), padding(80)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         0,
         Endpoint{Client.address(), 5060},
         full},
        {"response port 0", binding({responsePort(0), padding(80)}), 0, fullPlaces(), Client,
         StunSilence::NotStun},
        {"an unknown attribute it must understand",
         binding({{0x7777, {1, 2, 3, 4}}, padding(40)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingError,
         0,
         Client,
         {0x0009, 0x000a}},
        {"an error that just fits leaves out its reason",
         binding({{0x7777, {1, 2, 3, 4}}, padding(4)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingError,
         0,
         Client,
         {0x0009, 0x000a}},
        {"an unknown attribute it may ignore",
         binding({{0x8888, {1, 2, 3, 4}}, padding(80)}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         0,
         Client,
         full},
        {"SOFTWARE buys room as PADDING does",
         binding({{Software, std::vector<std::uint8_t>(27, 'x')}}),
         0,
         fullPlaces(),
         Client,
         {},
         BindingSuccess,
         0,
         Client,
         {0x0020, 0x802c}},
        {"no magic cookie (the old protocol)", message(BindingRequest, {padding(80)}, 0), 0,
         fullPlaces(), Client, StunSilence::NotStun},
        {"an indication", message(0x0011, {padding(80)}), 0, fullPlaces(), Client,
         StunSilence::NotStun},
        {"a success answer sent back at it", message(BindingSuccess, {padding(80)}), 0,
         fullPlaces(), Client, StunSilence::NotStun},
        {"an allocate request", message(0x0003, {padding(80)}), 0, fullPlaces(), Client,
         StunSilence::NotStun},
        {"a length beyond the datagram",
         [] {
             // The header still announces 84 bytes of attributes, but after the cut to 60 there
             // are 40 behind it.
             auto bytes = message(BindingRequest, {padding(80)});
             bytes.resize(60);
             return bytes;
         }(),
         0, fullPlaces(), Client, StunSilence::NotStun},
        {"text",
         {'G', 'E', 'T', ' ',  '/',  ' ',  'H',  'T', 'T', 'P', '/',
          '1', '.', '1', '\r', '\n', '\r', '\n', ' ', ' ', ' ', ' '},
         0,
         fullPlaces(),
         Client,
         StunSilence::NotStun},
        {"nothing", {}, 0, fullPlaces(), Client, StunSilence::NotStun},
    };
}

// Names the case in CTest's list instead of its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class StunAnswerTest : public testing::TestWithParam<Case> {};

TEST_P(StunAnswerTest, AnswersNoLargerThanTheRequest) {
    const Case& c = GetParam();
    const StunOutcome outcome = answerStun(c.request, c.arrivedOn, c.source, c.places);
    if (c.silence) {
        EXPECT_FALSE(outcome.answer);
        EXPECT_EQ(outcome.silence, *c.silence);
        return;
    }
    ASSERT_TRUE(outcome.answer);
    const auto& bytes = outcome.answer->bytes;
    EXPECT_LE(bytes.size(), c.request.size());
    EXPECT_EQ(get16(bytes, 0), c.answerType);
    EXPECT_EQ(outcome.answer->from, c.from);
    EXPECT_EQ(outcome.answer->to, c.to);
    EXPECT_EQ(attributeTypes(bytes), c.attributes);
    // The same transaction, and what the attributes say.
    EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.begin() + 20, c.request.begin() + 8));
    const DecodedStun answer = decodeStun(bytes);
    ASSERT_TRUE(answer.message);
    if (c.answerType == BindingSuccess) {
        // The source, not c.to: with a response port of 5060 the answer goes there but still
        // reports port 40000, where the request came from.
        EXPECT_EQ(addressIn(answer.message.get(), 0x0020), c.source);
        if (stun_msg_attr(answer.message.get(), 0x0001)) {
            EXPECT_EQ(addressIn(answer.message.get(), 0x0001), c.source);
        }
        if (stun_msg_attr(answer.message.get(), 0x802b)) {
            EXPECT_EQ(addressIn(answer.message.get(), 0x802b), *c.places.at[c.from]);
        }
        if (stun_msg_attr(answer.message.get(), 0x802c)) {
            // The place that differs in both address and port from where the request arrived,
            // whichever place answers: arriving on 0 gives 3. With one socket the attribute is
            // absent, so the empty place is not read.
            EXPECT_EQ(addressIn(answer.message.get(), 0x802c), *c.places.at[c.arrivedOn ^ 3]);
        }
    } else {
        const stun_attr* error = stun_msg_attr(answer.message.get(), 0x0009);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->v.err_code.code, 420);
        const stun_attr* unknown = stun_msg_attr(answer.message.get(), 0x000a);
        ASSERT_TRUE(unknown);
        ASSERT_EQ(unknown->v.unknown_attr.typec, 1u);
        // Offset 20 is the type of the request's first attribute, right after the header, so a row
        // that expects an error must put the refused attribute first.
        EXPECT_EQ(unknown->v.unknown_attr.typev[0], get16(c.request, 20));
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, StunAnswerTest, testing::ValuesIn(cases()),
                         [](const auto& info) {
                             // gtest takes letters, digits and underscores in these names and
                             // needs them distinct, so two case names must not differ in
                             // punctuation alone.
                             std::string name;
                             for (char ch : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

} // namespace
