// The tokens that prove an address to the SIP echo.
#include "AddressTokens.h"
#include "AddressToken.h"
#include "PingProtocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A fixed moment, passed to issue and holds as an argument, lets the expiry be tested to the
// second without waiting.
const auto Now = AddressTokens::Clock::time_point(1'800'000'000s);
const auto Client = asio::ip::make_address("203.0.113.9");

TEST(AddressTokens, ATokenHoldsForItsAddressUntilItExpiresAndForNothingElse) {
    const AddressTokens tokens(AddressTokens::randomKey(), 300s);
    const AddressTokens others(AddressTokens::randomKey(), 300s);
    const std::string token = tokens.issue(Client, Now);
    std::string tampered = token;
    // Whatever the last character is, the copy gets another: a 0 becomes 1, anything else becomes
    // 0. The digit of the expiry below is swapped the same way, so neither copy can equal the real
    // token by chance.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    std::string later = token;
    later[7] = later[7] == 'f' ? 'e' : 'f'; // the expiry, moved
    // The lifetime is inclusive: a token of 300 s holds at Now + 300 s and fails at 301. An IPv4
    // address and its IPv4-mapped IPv6 form count as one client.
    const struct {
        const AddressTokens& checker;
        std::string token;
        asio::ip::address address;
        AddressTokens::Clock::time_point at;
        bool holds;
    } cases[] = {
        {tokens, token, Client, Now, true},
        {tokens, token, Client, Now + 300s, true},
        {tokens, token, asio::ip::make_address("::ffff:203.0.113.9"), Now, true},
        {tokens, token, Client, Now + 301s, false},
        {tokens, token, asio::ip::make_address("203.0.113.10"), Now, false},
        {others, token, Client, Now, false},
        {tokens, tampered, Client, Now, false},
        {tokens, later, Client, Now, false},
        {tokens, token.substr(1), Client, Now, false},
        {tokens, "", Client, Now, false},
        {tokens, std::string(40, 'g'), Client, Now, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.checker.holds(c.token, c.address, c.at), c.holds)
            << c.token << " " << c.address;
    // A token also has to pass the line reader, which in the last test refuses upper-case hex and
    // a token of 49 characters.
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), isAddressTokenCharacter));
    EXPECT_LE(token.size(), MaxAddressTokenLength);
}

// Servers behind one name share a key file, so each takes the tokens the others handed out.
TEST(AddressTokens, ServersWithOneKeyFileTakeEachOthersTokens) {
    const auto path =
        std::filesystem::temp_directory_path() / ("pt-sip-key-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the key is read.
    std::ofstream(path) << "a secret of more than sixteen bytes";
    std::string failure;
    const auto key = AddressTokens::keyFromFile(path, failure);
    ASSERT_TRUE(key) << failure;
    const AddressTokens first(*key, 60s);
    const AddressTokens second(*AddressTokens::keyFromFile(path, failure), 60s);
    EXPECT_TRUE(second.holds(first.issue(Client, Now), Client, Now));
    // Opening for output truncates, so the file now holds five bytes and nothing of the old
    // secret.
    std::ofstream(path) << "short";
    EXPECT_FALSE(AddressTokens::keyFromFile(path, failure));
    EXPECT_NE(failure.find("fewer than 16 bytes"), std::string::npos) << failure;
    std::filesystem::remove(path);
    EXPECT_FALSE(AddressTokens::keyFromFile(path, failure));
    EXPECT_NE(failure.find("cannot read"), std::string::npos) << failure;
}

TEST(AddressToken, TheQuestionNamesNoPortAndTheLineReadsBack) {
    const auto bytes = EncodePingRequest(AddressTokenQuestion);
    // Taken as little-endian these bytes are 0xA6010000: the top bit makes the 32-bit number
    // negative and the low 16 bits, where a port would stand, are zero.
    EXPECT_EQ(std::vector(bytes.begin(), bytes.end()),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xA6}));
    EXPECT_LT(AddressTokenQuestion, 0);
    EXPECT_EQ(AddressTokenQuestion & 0xFFFF, 0);
    const auto read = [](const std::string& text) {
        return readAddressToken(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    using Kind = AddressTokenVerdict::Kind;
    const auto line = encodeAddressToken("0a1b");
    EXPECT_EQ(readAddressToken(line.view()), (AddressTokenVerdict{Kind::Token, "0a1b"}));
    EXPECT_EQ(read("PT-TOKEN 0a1b later\n"), (AddressTokenVerdict{Kind::Token, "0a1b"}));
    // A beginning that still fits asks for more bytes; a complete line that does not fit is
    // refused at once.
    EXPECT_EQ(read("PT-TOK"), (AddressTokenVerdict{Kind::NeedMoreBytes, {}}));
    EXPECT_EQ(read("PT-TOKEN 0A1B\n").kind, Kind::NotAToken);
    EXPECT_EQ(read("PT-SEEN 192.0.2.1\n").kind, Kind::NotAToken);
    EXPECT_EQ(read("PT-TOKEN " + std::string(49, 'a') + "\n").kind, Kind::NotAToken);
}

} // namespace
