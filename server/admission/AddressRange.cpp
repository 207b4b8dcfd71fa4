#include "AddressRange.h"

#include "MappedAddress.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace {

// The bits of an IPv4-mapped IPv6 address before the IPv4 address it carries.
constexpr unsigned MappedPrefixLength = 96;

std::vector<std::uint8_t> bytesOf(const asio::ip::address& address) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return {bytes.begin(), bytes.end()};
    }
    const auto bytes = address.to_v6().to_bytes();
    return {bytes.begin(), bytes.end()};
}

// The bytes with every bit after the first `bits` cleared.
std::vector<std::uint8_t> masked(std::vector<std::uint8_t> bytes, unsigned bits) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned before = static_cast<unsigned>(i) * 8;
        // How many leading bits of this byte survive, 0 to 8. For 12 bits, byte 0 keeps 8 (mask
        // 0xFF), byte 1 keeps 4 (0xFF00 >> 4 ends in 0xF0) and byte 2 keeps 0, which clears it.
        const unsigned kept = std::clamp(bits, before, before + 8) - before;
        bytes[i] = static_cast<std::uint8_t>(bytes[i] & (0xFF00u >> kept));
    }
    return bytes;
}

asio::ip::address addressOf(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() == 4) {
        asio::ip::address_v4::bytes_type v4{};
        std::copy(bytes.begin(), bytes.end(), v4.begin());
        return asio::ip::address_v4(v4);
    }
    asio::ip::address_v6::bytes_type v6{};
    std::copy(bytes.begin(), bytes.end(), v6.begin());
    return asio::ip::address_v6(v6);
}

std::optional<unsigned> prefixLengthOf(std::string_view text) {
    unsigned value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

AddressRange::AddressRange(const asio::ip::address& network, unsigned prefixLength)
    : network(network)
    , prefixLength(prefixLength) {}

std::optional<AddressRange> AddressRange::parse(std::string_view text, std::string& why) {
    const std::string quoted = "'" + std::string(text) + "'";
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        why = quoted + " is not ADDRESS/PREFIX (for instance 10.0.0.0/8 or ::1/128)";
        return std::nullopt;
    }
    std::error_code error;
    auto address = asio::ip::make_address(std::string(text.substr(0, slash)), error);
    // The conversion to bytes and back drops a scope id, so a scoped address such as fe80::1%1 is
    // refused here.
    if (error || (address.is_v6() && address.to_v6().scope_id() != 0)) {
        why = quoted + " does not start with a numeric IPv4 or IPv6 address";
        return std::nullopt;
    }
    const unsigned maxLength = address.is_v4() ? 32 : 128;
    auto length = prefixLengthOf(text.substr(slash + 1));
    if (!length || *length > maxLength) {
        why = quoted + " needs a prefix length from 0 to " + std::to_string(maxLength);
        return std::nullopt;
    }
    if (address.is_v6() && address.to_v6().is_v4_mapped() && *length >= MappedPrefixLength) {
        address = unmapped(address);
        *length -= MappedPrefixLength;
    }
    const auto network = addressOf(masked(bytesOf(address), *length));
    if (network != address) {
        why = quoted + " has bits set after its prefix; the range it names is " +
              network.to_string() + "/" + std::to_string(*length);
        return std::nullopt;
    }
    return AddressRange(address, *length);
}

// Relies on network having no bits set past the prefix, as parse() ensures; otherwise nothing
// would compare equal. With a length of 0, all addresses of the same family match.
bool AddressRange::contains(const asio::ip::address& address) const {
    const auto candidate = unmapped(address);
    return candidate.is_v4() == network.is_v4() &&
           masked(bytesOf(candidate), prefixLength) == bytesOf(network);
}
