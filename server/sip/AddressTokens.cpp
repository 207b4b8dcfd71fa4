/*
 * Makes and checks tokens of 40 lowercase hex digits: 8 for the expiry in seconds, 32 for a MAC
 * over that expiry and the client's address. issue() and holds() both go through macOf(), so a
 * check recomputes the MAC from the token's own expiry and the address at hand, then compares.
 * Nothing is stored per token. The key comes either from random bytes or from the hash of a file.
 */
#include "AddressTokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t ExpiryDigits = 8;
constexpr std::size_t MinKeyFileBytes = 16;
constexpr std::string_view Domain = "PT-TOKEN 1";

// The address as one form only: an IPv4 client on a dual-stack socket is IPv4.
std::vector<std::uint8_t> bytesOf(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        const auto v4 = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_bytes();
        return {v4.begin(), v4.end()};
    }
    if (address.is_v4()) {
        const auto v4 = address.to_v4().to_bytes();
        return {v4.begin(), v4.end()};
    }
    const auto v6 = address.to_v6().to_bytes();
    return {v6.begin(), v6.end()};
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0xF];
    }
    return text;
}

// Accepts lowercase digits alone, the form hex() writes. Empty text gives an empty vector, which
// holds() turns down by its size.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// Drops fractions: a token issued at 100.9 s for 60 s expires at 160, and as holds() truncates
// too, it is good until just before 161.
std::uint32_t secondsOf(AddressTokens::Clock::time_point at) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
}

} // namespace

AddressTokens::Key AddressTokens::randomKey() {
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw std::runtime_error("no random bytes for the SIP echo's token key");
    return key;
}

std::optional<AddressTokens::Key> AddressTokens::keyFromFile(const std::string& path,
                                                             std::string& failure) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        failure = "cannot read the token key file " + path;
        return std::nullopt;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (bytes.size() < MinKeyFileBytes) {
        failure = "the token key file " + path + " holds fewer than 16 bytes";
        return std::nullopt;
    }
    // Any length of secret becomes one key of the MAC's own size.
    Key key{};
    SHA256(bytes.data(), bytes.size(), key.data());
    return key;
}

AddressTokens::AddressTokens(const Key& key, std::chrono::seconds lifetime)
    : key(key)
    , lifetime(lifetime) {}

std::string AddressTokens::issue(const asio::ip::address& address, Clock::time_point now) const {
    const std::uint32_t expiry = secondsOf(now + lifetime);
    const std::array<std::uint8_t, 4> expiryBytes{
        static_cast<std::uint8_t>(expiry >> 24), static_cast<std::uint8_t>(expiry >> 16),
        static_cast<std::uint8_t>(expiry >> 8), static_cast<std::uint8_t>(expiry)};
    return hex(expiryBytes) + hex(macOf(expiry, address));
}

bool AddressTokens::holds(std::string_view token, const asio::ip::address& address,
                          Clock::time_point now) const {
    const auto bytes = unhex(token);
    // 4 expiry bytes and 16 of MAC make 20. The size must be settled before the fixed indexes
    // below are read.
    if (!bytes || bytes->size() != ExpiryDigits / 2 + Mac{}.size())
        return false;
    const std::uint32_t expiry = std::uint32_t{(*bytes)[0]} << 24 |
                                 std::uint32_t{(*bytes)[1]} << 16 |
                                 std::uint32_t{(*bytes)[2]} << 8 | std::uint32_t{(*bytes)[3]};
    const Mac mac = macOf(expiry, address);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of a MAC was right. The expiry came from the token itself and counts only because the
    // MAC covers it.
    return CRYPTO_memcmp(mac.data(), bytes->data() + ExpiryDigits / 2, mac.size()) == 0 &&
           secondsOf(now) <= expiry;
}

AddressTokens::Mac AddressTokens::macOf(std::uint32_t expiry,
                                        const asio::ip::address& address) const {
    // The prefix, four expiry bytes with the highest first, then 4 or 16 address bytes. Servers
    // sharing a key must build this alike, or they refuse each other's tokens.
    std::vector<std::uint8_t> message(Domain.begin(), Domain.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        message.push_back(static_cast<std::uint8_t>(expiry >> shift));
    const auto addressBytes = bytesOf(address);
    message.insert(message.end(), addressBytes.begin(), addressBytes.end());
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> full{};
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
         full.data(), &size);
    Mac mac{};
    // Keeps the first 16 of the 32 bytes SHA-256 gives, which makes the token 32 digits shorter.
    std::copy_n(full.begin(), mac.size(), mac.begin());
    return mac;
}
