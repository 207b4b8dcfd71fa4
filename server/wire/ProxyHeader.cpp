#include "ProxyHeader.h"

#include "MappedAddress.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 12> V2Signature{0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                   0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::string_view V1Prefix = "PROXY ";

// The fields of a version 2 header's fixed part, after the signature.
constexpr std::size_t V2VersionCommandAt = 12;
constexpr std::size_t V2FamilyAt = 13;
constexpr std::size_t V2LengthAt = 14;
constexpr std::uint8_t V2Version = 0x2;
constexpr std::uint8_t V2CommandLocal = 0x0;
constexpr std::uint8_t V2CommandProxy = 0x1;
// Address families (high nibble) and transports (low nibble) of the family byte.
constexpr std::uint8_t V2FamilyUnspecified = 0x0;
constexpr std::uint8_t V2FamilyInet = 0x1;
constexpr std::uint8_t V2FamilyInet6 = 0x2;
constexpr std::uint8_t V2FamilyUnix = 0x3;
constexpr std::uint8_t V2TransportStream = 0x1;
constexpr std::uint8_t V2TransportDatagram = 0x2;
// Source address, destination address, source port, destination port.
constexpr std::size_t V2Inet4AddressLength = 4 + 4 + 2 + 2;
constexpr std::size_t V2Inet6AddressLength = 16 + 16 + 2 + 2;

// The fields of a version 1 line: "PROXY TCP4 source destination source-port destination-port".
constexpr std::size_t V1FieldCount = 6;

// An address no TCP client can have: the datagrams would go to our own host, or to many.
bool impossibleClient(const asio::ip::address& stated) {
    const auto address = unmapped(stated);
    if (address.is_v4()) {
        const auto v4 = address.to_v4();
        return v4.is_unspecified() || v4.is_multicast() || v4 == asio::ip::address_v4::broadcast();
    }
    return address.to_v6().is_unspecified() || address.to_v6().is_multicast();
}

constexpr std::string_view ImpossibleClient =
    "header naming an address no client can have (unspecified, multicast or broadcast)";

ProxyHeader needMoreBytes() {
    return {};
}

ProxyHeader invalid(std::string_view why) {
    return {ProxyHeader::Verdict::Invalid, 0, {}, why};
}

Bytes bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// True when `received` agrees with `expected` as far as both go.
bool startsLike(Bytes received, Bytes expected) {
    const std::size_t common = std::min(received.size(), expected.size());
    return std::equal(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(common),
                      expected.begin());
}

std::uint16_t bigEndian16(Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// --- version 2 ---

// Why a PROXY command with this family byte cannot be served, or an empty text when it can.
std::string_view refusedFamily(std::uint8_t familyTransport, std::size_t statedLength) {
    const std::uint8_t family = familyTransport >> 4;
    const std::uint8_t transport = familyTransport & 0x0F;
    if (family > V2FamilyUnix || transport > V2TransportDatagram) {
        return "version 2 header with an undefined address family or transport";
    }
    if (family == V2FamilyUnspecified) {
        return "version 2 header without the client's address (UNSPEC family)";
    }
    if (family == V2FamilyUnix) {
        return "version 2 header for a UNIX socket, not an IP client";
    }
    if (transport != V2TransportStream) {
        return "version 2 header for a connection that is not TCP";
    }
    const std::size_t needed =
        family == V2FamilyInet6 ? V2Inet6AddressLength : V2Inet4AddressLength;
    if (statedLength < needed) {
        return "version 2 header too short for its addresses";
    }
    return {};
}

asio::ip::tcp::endpoint v2Source(Bytes header, std::uint8_t family) {
    const Bytes addresses = header.subspan(ProxyHeaderV2FixedSize);
    if (family == V2FamilyInet) {
        asio::ip::address_v4::bytes_type source{};
        std::copy_n(addresses.begin(), source.size(), source.begin());
        return {asio::ip::address_v4(source), bigEndian16(addresses, 8)};
    }
    asio::ip::address_v6::bytes_type source{};
    std::copy_n(addresses.begin(), source.size(), source.begin());
    return {asio::ip::address_v6(source), bigEndian16(addresses, 32)};
}

ProxyHeader readV2(Bytes received) {
    if (received.size() < ProxyHeaderV2FixedSize) {
        return needMoreBytes();
    }
    const std::uint8_t version = received[V2VersionCommandAt] >> 4;
    const std::uint8_t command = received[V2VersionCommandAt] & 0x0F;
    const std::uint8_t familyTransport = received[V2FamilyAt];
    const std::size_t statedLength = bigEndian16(received, V2LengthAt);
    if (version != V2Version) {
        return invalid("version 2 signature with another version");
    }
    if (command != V2CommandLocal && command != V2CommandProxy) {
        return invalid("version 2 header with an undefined command");
    }
    if (statedLength > ProxyHeaderV2MaxStatedLength) {
        return invalid("version 2 header longer than 1 KiB");
    }
    // A LOCAL command carries no client, so its family does not matter.
    if (command == V2CommandProxy) {
        if (const auto why = refusedFamily(familyTransport, statedLength); !why.empty()) {
            return invalid(why);
        }
    }
    const std::size_t size = ProxyHeaderV2FixedSize + statedLength;
    if (received.size() < size) {
        return needMoreBytes();
    }
    // Whatever follows the addresses (TLVs) is skipped: nothing in it changes whom we answer.
    if (command == V2CommandLocal) {
        return {ProxyHeader::Verdict::Local, size, {}, {}};
    }
    const auto source = v2Source(received, familyTransport >> 4);
    if (impossibleClient(source.address())) {
        return invalid(ImpossibleClient);
    }
    return {ProxyHeader::Verdict::Proxied, size, source, {}};
}

// --- version 1 ---

// A decimal number from 0 to `max` without a sign or heading zeroes.
std::optional<unsigned> strictDecimal(std::string_view text, unsigned max) {
    constexpr std::size_t MaxDigits = 5;
    if (text.empty() || text.size() > MaxDigits || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(digit - '0');
    }
    return value <= max ? std::optional(value) : std::nullopt;
}

// Exactly four dotted decimal numbers, each 0 to 255.
std::optional<asio::ip::address> v1Address4(std::string_view text) {
    asio::ip::address_v4::bytes_type bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool last = i + 1 == bytes.size();
        const std::size_t end = last ? text.size() : text.find('.');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const auto value = strictDecimal(text.substr(0, end), 255);
        if (!value) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(*value);
        text.remove_prefix(last ? end : end + 1);
    }
    return asio::ip::address(asio::ip::address_v4(bytes));
}

// Hexadecimal groups and colons (a dotted tail for a mapped IPv4 address); no zone index.
std::optional<asio::ip::address> v1Address6(std::string_view text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == ':' || c == '.';
    });
    if (!plain) {
        return std::nullopt;
    }
    std::error_code error;
    const auto address = asio::ip::make_address_v6(std::string(text), error);
    if (error) {
        return std::nullopt;
    }
    return asio::ip::address(address);
}

// The line's fields between single spaces, one more than a valid line has at the most, so that
// a count above V1FieldCount shows a line with too many. Gives how many there are.
using V1Fields = std::array<std::string_view, V1FieldCount + 1>;
std::size_t splitV1Fields(std::string_view line, V1Fields& fields) {
    std::size_t count = 0;
    while (count < fields.size()) {
        const std::size_t space = line.find(' ');
        fields[count++] = line.substr(0, space);
        if (space == std::string_view::npos) {
            break;
        }
        line.remove_prefix(space + 1);
    }
    return count;
}

// The line without its CR LF; `size` is the line's with them.
ProxyHeader readV1Line(std::string_view line, std::size_t size) {
    V1Fields fields;
    const std::size_t count = splitV1Fields(line, fields);
    const std::string_view protocol = count > 1 ? fields[1] : std::string_view{};
    if (protocol == "UNKNOWN") {
        return invalid("version 1 header for an UNKNOWN connection, without the client's address");
    }
    if (protocol != "TCP4" && protocol != "TCP6") {
        return invalid("version 1 header with a protocol other than TCP4 or TCP6");
    }
    if (count != V1FieldCount) {
        return invalid("version 1 header without exactly two addresses and two ports");
    }
    const auto parse = protocol == "TCP4" ? v1Address4 : v1Address6;
    const auto source = parse(fields[2]);
    const auto destination = parse(fields[3]);
    const auto sourcePort = strictDecimal(fields[4], 65535);
    const auto destinationPort = strictDecimal(fields[5], 65535);
    if (!source || !destination) {
        return invalid("version 1 header with an address not in its protocol's form");
    }
    if (!sourcePort || !destinationPort) {
        return invalid("version 1 header with a port that is not a number from 0 to 65535");
    }
    if (impossibleClient(*source)) {
        return invalid(ImpossibleClient);
    }
    return {ProxyHeader::Verdict::Proxied,
            size,
            asio::ip::tcp::endpoint(*source, static_cast<std::uint16_t>(*sourcePort)),
            {}};
}

ProxyHeader readV1(Bytes received) {
    const std::size_t scanned = std::min(received.size(), ProxyHeaderV1MaxSize);
    for (std::size_t i = 0; i < scanned; ++i) {
        const std::uint8_t byte = received[i];
        if (byte == '\r') {
            if (i + 2 > ProxyHeaderV1MaxSize) {
                break;
            }
            if (i + 1 == received.size()) {
                return needMoreBytes();
            }
            if (received[i + 1] != '\n') {
                return invalid("version 1 line with a CR not followed by LF");
            }
            const std::string_view line(reinterpret_cast<const char*>(received.data()), i);
            return readV1Line(line, i + 2);
        }
        if (byte == '\n') {
            return invalid("version 1 line ending in LF without CR");
        }
        // Printable US-ASCII only, so garbage ends the wait at once.
        if (byte < 0x20 || byte > 0x7E) {
            return invalid("version 1 line with a byte that is not printable US-ASCII");
        }
    }
    if (received.size() >= ProxyHeaderV1MaxSize) {
        return invalid("version 1 line without CR LF in its first 107 bytes");
    }
    return needMoreBytes();
}

// The first four bytes as a little-endian request.
std::int32_t asRequest(Bytes bytes) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

} // namespace

bool startsAProxyHeader(std::int32_t request) {
    return request == asRequest(V2Signature) || request == asRequest(bytesOf(V1Prefix));
}

ProxyHeader readProxyHeader(std::span<const std::uint8_t> received) {
    if (startsLike(received, V2Signature)) {
        return received.size() < V2Signature.size() ? needMoreBytes() : readV2(received);
    }
    if (startsLike(received, bytesOf(V1Prefix))) {
        return received.size() < V1Prefix.size() ? needMoreBytes() : readV1(received);
    }
    return invalid("no PROXY header");
}
