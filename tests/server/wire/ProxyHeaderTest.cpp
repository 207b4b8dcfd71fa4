/*
 * Checks readProxyHeader, which judges from the bytes received so far whether a connection opens
 * with a PROXY protocol header, either a version 1 text line or a binary version 2 block. Helpers
 * build the bytes for two tables, one of headers to accept and one of headers to refuse. Each
 * table is run over its full entries and over every shorter prefix, since a header may arrive in
 * pieces. Two more tests change single signature bytes and fill a buffer to the largest header
 * size, where waiting is no longer an answer.
 */
#include "ProxyHeader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Verdict = ProxyHeader::Verdict;

// After these 12 bytes come one for version and command, one for family and transport, and two for
// the length: 16 fixed bytes in all. The length counts only what follows them.
const Bytes V2Signature{0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
// The high half is the version, the low half the command. The bad headers vary one half at a time:
// 0x11 and 0x31 change the version, 0x22 the command.
constexpr std::uint8_t V2Proxy = 0x21;
constexpr std::uint8_t V2Local = 0x20;
// The high half is the address family, the low half the transport, so 0x12 is UDP over IPv4. Tcp6
// equals V2Proxy in value but stands in the next byte, with another meaning.
constexpr std::uint8_t Tcp4 = 0x11;
constexpr std::uint8_t Tcp6 = 0x21;

// Each char becomes an unsigned byte, 0xC3 staying 0xC3 even where char is signed. A literal
// passed here ends at its first NUL, so a NUL has to be added with join.
Bytes text(const std::string& line) {
    return {line.begin(), line.end()};
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const auto& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// A version 2 header whose length field states `statedLength`; `rest` may be shorter (a header
// still arriving) or longer (the requests after it).
Bytes v2(std::uint8_t versionCommand, std::uint8_t family, std::size_t statedLength,
         const Bytes& rest = {}) {
    // The length goes out high byte first: 216 becomes 0x00 0xD8. Only 16 bits are kept, so
    // statedLength must not pass 0xFFFF. With an empty rest, the 16 fixed bytes stand alone
    // whatever length they state.
    return join({V2Signature,
                 {versionCommand, family, static_cast<std::uint8_t>(statedLength >> 8),
                  static_cast<std::uint8_t>(statedLength & 0xFF)},
                 rest});
}

// A version 2 header whose length is exactly that of `rest`.
Bytes v2(std::uint8_t versionCommand, std::uint8_t family, const Bytes& rest) {
    // Four arguments select the overload above, so this does not call itself. A plain number as
    // third argument goes there too, because a vector is not made from a size implicitly.
    return v2(versionCommand, family, rest.size(), rest);
}

// Source 203.0.113.7:51000, destination 10.0.0.1:8585.
const Bytes Inet4Addresses{203, 0, 113, 7, 10, 0, 0, 1, 0xC7, 0x38, 0x21, 0x89};
// Source [2001:db8::7]:51000, destination [2001:db8::1]:8585.
const Bytes Inet6Addresses{0x20, 0x01, 0x0D, 0xB8, 0,    0,    0,    0,    0,    0,    0,    0,
                           0,    0,    0,    7,    0x20, 0x01, 0x0D, 0xB8, 0,    0,    0,    0,
                           0,    0,    0,    0,    0,    0,    0,    1,    0xC7, 0x38, 0x21, 0x89};
// A v4 client on the balancer's dual-stack socket: ::ffff:198.51.100.9, port 40000.
const Bytes MappedAddresses{0,   0,  0,    0,    0,  0, 0, 0, 0,    0,    0xFF, 0xFF,
                            198, 51, 100,  9,    0,  0, 0, 0, 0,    0,    0,    0,
                            0,   0,  0xFF, 0xFF, 10, 0, 0, 1, 0x9C, 0x40, 0x21, 0x89};
// A NOOP TLV of three bytes and a unique-ID TLV of five, as a balancer may add them.
const Bytes Tlvs{0x04, 0x00, 0x03, 0, 0, 0, 0x05, 0x00, 0x05, 'a', 'b', 'c', 'd', 'e'};
// The ping request for 5060, as it follows the header.
const Bytes Request{0xC4, 0x13, 0x00, 0x00};

// make_address throws on text it cannot parse, so a mistyped expectation fails the test. A mapped
// address stays IPv6 and does not equal the plain IPv4 one.
asio::ip::tcp::endpoint endpoint(const std::string& address, std::uint16_t port) {
    return {asio::ip::make_address(address), port};
}

// header must hold the header and nothing more: its length is the expected size, and every shorter
// prefix has to be judged incomplete. source is compared only for Proxied, so the Local rows leave
// it at its default.
struct Valid {
    const char* name;
    Bytes header;
    Verdict verdict;
    asio::ip::tcp::endpoint source;
};

const std::string MaxTcp6 = "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
// As long, but not multicast, so a client may have it.
const std::string WidestUnicast6 = "feff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";

std::vector<Valid> validHeaders() {
    // The widest TCP6 line is 11 + 39 + 1 + 39 + 12 + 2 = 104 bytes. The largest version 2 entry
    // pads its 12 address bytes with zeros to exactly ProxyHeaderV2MaxStatedLength. Port 0 and a
    // broadcast or multicast destination are accepted; it is the source that must be a possible
    // client. A LOCAL header passes even with an undefined family.
    return {
        {"v1 TCP4", text("PROXY TCP4 192.168.0.1 192.168.0.11 56324 443\r\n"), Verdict::Proxied,
         endpoint("192.168.0.1", 56324)},
        // The lowest and the widest a client can be (0.0.0.0 and 255.255.255.255 cannot).
        {"v1 TCP4 zeros", text("PROXY TCP4 0.0.0.1 10.0.0.0 0 0\r\n"), Verdict::Proxied,
         endpoint("0.0.0.1", 0)},
        {"v1 TCP4 widest", text("PROXY TCP4 255.255.255.254 255.255.255.255 65535 65535\r\n"),
         Verdict::Proxied, endpoint("255.255.255.254", 65535)},
        {"v1 TCP6", text("PROXY TCP6 2001:db8::7 2001:db8::1 51000 8585\r\n"), Verdict::Proxied,
         endpoint("2001:db8::7", 51000)},
        {"v1 TCP6 upper case", text("PROXY TCP6 2001:DB8::7 ::1 51000 8585\r\n"), Verdict::Proxied,
         endpoint("2001:db8::7", 51000)},
        {"v1 TCP6 widest, 104 bytes",
         text("PROXY TCP6 " + WidestUnicast6 + " " + MaxTcp6 + " 65535 65535\r\n"),
         Verdict::Proxied, endpoint(WidestUnicast6, 65535)},
        {"v1 TCP6 mapped", text("PROXY TCP6 ::ffff:198.51.100.9 ::1 40000 8585\r\n"),
         Verdict::Proxied, endpoint("::ffff:198.51.100.9", 40000)},
        {"v2 TCP4", v2(V2Proxy, Tcp4, Inet4Addresses), Verdict::Proxied,
         endpoint("203.0.113.7", 51000)},
        {"v2 TCP6", v2(V2Proxy, Tcp6, Inet6Addresses), Verdict::Proxied,
         endpoint("2001:db8::7", 51000)},
        {"v2 TCP6 mapped", v2(V2Proxy, Tcp6, MappedAddresses), Verdict::Proxied,
         endpoint("::ffff:198.51.100.9", 40000)},
        {"v2 TCP4 with TLVs", v2(V2Proxy, Tcp4, join({Inet4Addresses, Tlvs})), Verdict::Proxied,
         endpoint("203.0.113.7", 51000)},
        {"v2 TCP6 with TLVs", v2(V2Proxy, Tcp6, join({Inet6Addresses, Tlvs})), Verdict::Proxied,
         endpoint("2001:db8::7", 51000)},
        {"v2 stating the most it may, 1 KiB",
         v2(V2Proxy, Tcp4, join({Inet4Addresses, Bytes(ProxyHeaderV2MaxStatedLength - 12)})),
         Verdict::Proxied, endpoint("203.0.113.7", 51000)},
        {"v2 LOCAL without addresses", v2(V2Local, 0x00, Bytes{}), Verdict::Local, {}},
        {"v2 LOCAL with addresses", v2(V2Local, Tcp4, Inet4Addresses), Verdict::Local, {}},
        {"v2 LOCAL with an undefined family", v2(V2Local, 0xFF, Tlvs), Verdict::Local, {}},
    };
}

std::string describe(const ProxyHeader& header) {
    std::ostringstream text;
    text << "verdict " << static_cast<int>(header.verdict) << " size " << header.size << " source "
         << header.source << " error '" << header.error << "'";
    return text.str();
}

// Alone, and with requests behind it: the balancer sends the client's requests right after the
// header, often in the same segment, and they must be left to the request reader.
TEST(ProxyHeader, ReadsValidHeadersAndTellsTheirSize) {
    for (const auto& valid : validHeaders()) {
        // The 0, 4 or 8 bytes behind the header must change neither verdict nor size: the v2 TCP4
        // header stays at 16 + 12 = 28. A size that took them in would make a caller skip the
        // client's first requests.
        for (const Bytes& after : {Bytes{}, Request, join({Request, Request})}) {
            SCOPED_TRACE(std::string(valid.name) + ", " + std::to_string(after.size()) +
                         " bytes after it");
            // The joined bytes are a temporary that ends with this statement, while header is read
            // after it, so the result must not refer into its input.
            const auto header = readProxyHeader(join({valid.header, after}));
            ASSERT_EQ(header.verdict, valid.verdict) << describe(header);
            EXPECT_EQ(header.size, valid.header.size());
            if (valid.verdict == Verdict::Proxied) {
                EXPECT_EQ(header.source, valid.source);
            }
        }
    }
}

TEST(ProxyHeader, WaitsForTheRestOfAHeaderCutAtAnyByte) {
    for (const auto& valid : validHeaders()) {
        SCOPED_TRACE(valid.name);
        // From no bytes at all to one short of the full header. A version 1 line must thus still
        // wait between CR and LF, and a version 2 header for the last of its TLVs, though its
        // addresses are complete.
        for (std::size_t cut = 0; cut < valid.header.size(); ++cut) {
            const auto header = readProxyHeader(std::span(valid.header).first(cut));
            ASSERT_EQ(header.verdict, Verdict::NeedMoreBytes) << "cut at " << cut;
        }
    }
}

struct Invalid {
    const char* name;
    // May stop short of the stated length, as the UNIX rows do with 16 bytes that state 216 more.
    // The fault has to show in these bytes alone.
    Bytes bytes;
    // A word of the reason given, so the header is refused for the right fault.
    std::string reason;
};

std::vector<Invalid> invalidHeaders() {
    // Line of `length` bytes in all that ends in CR LF, with an address padded to fit.
    const auto lineOf = [](std::size_t length) {
        // Head is 18 bytes and tail 14, so a line of 107 gets 75 zeros and one of 108 gets 76. The
        // zeros extend the last octet, 4, far beyond 255, which is why the shorter line fails on
        // its address. Below 32, the subtraction would wrap.
        const std::string head = "PROXY TCP4 1.2.3.4";
        const std::string tail = " 5.6.7.8 1 2\r\n";
        return text(head + std::string(length - head.size() - tail.size(), '0') + tail);
    };
    // 4294967297 is 2^32 + 1, which 32-bit arithmetic without a range check would take for 1. The
    // long UNKNOWN line is exactly 107 bytes, so its length is no reason to refuse it. The line
    // without CR LF also has 6 + 101 = 107, leaving no room for an ending. The short version 2
    // blocks hold 11 bytes where IPv4 needs 12, and 12 where IPv6 needs 36.
    return {
        {"an HTTP request", text("GET /metrics HTTP/1.1\r\n"), "no PROXY header"},
        {"a ping request", Request, "no PROXY header"},
        {"lower-case proxy", text("proxy TCP4 1.2.3.4 5.6.7.8 1 2\r\n"), "no PROXY header"},
        {"PROXY without its space", text("PROXYTCP4 1.2.3.4 5.6.7.8 1 2\r\n"), "no PROXY header"},
        {"v1 UNKNOWN, short form", text("PROXY UNKNOWN\r\n"), "UNKNOWN"},
        {"v1 UNKNOWN, long form",
         text("PROXY UNKNOWN " + MaxTcp6 + " " + MaxTcp6 + " 65535 65535\r\n"), "UNKNOWN"},
        {"v1 other protocol", text("PROXY UDP4 1.2.3.4 5.6.7.8 1 2\r\n"), "TCP4 or TCP6"},
        {"v1 lower-case protocol", text("PROXY tcp4 1.2.3.4 5.6.7.8 1 2\r\n"), "TCP4 or TCP6"},
        {"v1 ending in LF only", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\n"), "without CR"},
        {"v1 CR without LF", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\rx"), "CR not followed"},
        {"v1 NUL in the line", join({text("PROXY TCP4 1.2.3.4"), {0}}), "printable"},
        {"v1 byte above ASCII", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\xC3\xA9\r\n"), "printable"},
        {"v1 double space", text("PROXY TCP4  1.2.3.4 5.6.7.8 1 2\r\n"), "two addresses"},
        {"v1 port missing", text("PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n"), "two addresses"},
        {"v1 trailing space", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 2 \r\n"), "two addresses"},
        {"v1 protocol only", text("PROXY TCP4\r\n"), "two addresses"},
        {"v1 heading zero in address", text("PROXY TCP4 01.2.3.4 5.6.7.8 1 2\r\n"), "address"},
        {"v1 octet above 255", text("PROXY TCP4 256.2.3.4 5.6.7.8 1 2\r\n"), "address"},
        {"v1 octet that wraps to 1", text("PROXY TCP4 4294967297.2.3.4 5.6.7.8 1 2\r\n"),
         "address"},
        {"v1 three octets", text("PROXY TCP4 1.2.3 5.6.7.8 1 2\r\n"), "address"},
        {"v1 five octets", text("PROXY TCP4 1.2.3.4.5 5.6.7.8 1 2\r\n"), "address"},
        {"v1 empty octet", text("PROXY TCP4 1..3.4 5.6.7.8 1 2\r\n"), "address"},
        {"v1 bad destination", text("PROXY TCP4 1.2.3.4 5.6.7 1 2\r\n"), "address"},
        {"v1 TCP4 with IPv6", text("PROXY TCP4 ::1 ::1 1 2\r\n"), "address"},
        {"v1 TCP6 with IPv4", text("PROXY TCP6 1.2.3.4 5.6.7.8 1 2\r\n"), "address"},
        {"v1 TCP6 with a zone", text("PROXY TCP6 fe80::1%lo ::1 1 2\r\n"), "address"},
        {"v1 TCP6 not an address", text("PROXY TCP6 1:2:3:4:5:6:7:8:9 ::1 1 2\r\n"), "address"},
        {"v1 host name", text("PROXY TCP4 localhost 5.6.7.8 1 2\r\n"), "address"},
        {"v1 port above 65535", text("PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n"), "port"},
        {"v1 port that wraps to 1", text("PROXY TCP4 1.2.3.4 5.6.7.8 4294967297 2\r\n"), "port"},
        {"v1 heading zero in port", text("PROXY TCP4 1.2.3.4 5.6.7.8 080 2\r\n"), "port"},
        {"v1 signed port", text("PROXY TCP4 1.2.3.4 5.6.7.8 +1 2\r\n"), "port"},
        {"v1 negative port", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 -2\r\n"), "port"},
        {"v1 long port", text("PROXY TCP4 1.2.3.4 5.6.7.8 1 000002\r\n"), "port"},
        // At 107 bytes the line is still read (and refused for its address); one more is too long.
        {"v1 line of 107 bytes", lineOf(107), "address"},
        {"v1 line of 108 bytes", lineOf(108), "107"},
        {"v1 without CR LF", text("PROXY " + std::string(101, 'a')), "107"},
        {"v2 version 1", v2(0x11, Tcp4, Inet4Addresses), "another version"},
        {"v2 version 3", v2(0x31, Tcp4, Inet4Addresses), "another version"},
        {"v2 undefined command", v2(0x22, Tcp4, Inet4Addresses), "command"},
        {"v2 UNSPEC family", v2(V2Proxy, 0x00, Bytes{}), "UNSPEC"},
        {"v2 UNSPEC family with addresses", v2(V2Proxy, 0x01, Inet4Addresses), "UNSPEC"},
        {"v2 UNIX stream", v2(V2Proxy, 0x31, 216), "UNIX"},
        {"v2 UNIX datagram", v2(V2Proxy, 0x32, 216), "UNIX"},
        {"v2 UDP over IPv4", v2(V2Proxy, 0x12, Inet4Addresses), "not TCP"},
        {"v2 UDP over IPv6", v2(V2Proxy, 0x22, Inet6Addresses), "not TCP"},
        {"v2 undefined family", v2(V2Proxy, 0x41, Inet4Addresses), "undefined address family"},
        {"v2 undefined transport", v2(V2Proxy, 0x13, Inet4Addresses), "undefined address family"},
        {"v2 TCP4 too short", v2(V2Proxy, Tcp4, Bytes(11)), "too short"},
        {"v2 TCP6 too short", v2(V2Proxy, Tcp6, Inet4Addresses), "too short"},
        // Refused on its fixed part, before the 1 KiB and more it states have arrived.
        {"v2 stating more than 1 KiB", v2(V2Proxy, Tcp4, ProxyHeaderV2MaxStatedLength + 1),
         "1 KiB"},
        {"v2 LOCAL stating more than 1 KiB", v2(V2Local, 0x00, 0xFFFF), "1 KiB"},
        // Clients no TCP connection can come from: answered, the datagrams would go to the
        // server's own host or to a group.
        {"v1 unspecified IPv4", text("PROXY TCP4 0.0.0.0 5.6.7.8 1 2\r\n"), "no client"},
        {"v1 multicast IPv4", text("PROXY TCP4 224.0.0.1 5.6.7.8 1 2\r\n"), "no client"},
        {"v1 last multicast IPv4", text("PROXY TCP4 239.255.255.255 5.6.7.8 1 2\r\n"), "no client"},
        {"v1 broadcast", text("PROXY TCP4 255.255.255.255 5.6.7.8 1 2\r\n"), "no client"},
        {"v1 unspecified IPv6", text("PROXY TCP6 :: ::1 1 2\r\n"), "no client"},
        {"v1 multicast IPv6", text("PROXY TCP6 ff02::1 ::1 1 2\r\n"), "no client"},
        {"v1 mapped unspecified", text("PROXY TCP6 ::ffff:0.0.0.0 ::1 1 2\r\n"), "no client"},
        {"v1 mapped multicast", text("PROXY TCP6 ::ffff:224.0.0.1 ::1 1 2\r\n"), "no client"},
        {"v2 unspecified IPv4",
         v2(V2Proxy, Tcp4, Bytes{0, 0, 0, 0, 10, 0, 0, 1, 0xC7, 0x38, 0x21, 0x89}), "no client"},
        {"v2 broadcast",
         v2(V2Proxy, Tcp4, Bytes{255, 255, 255, 255, 10, 0, 0, 1, 0xC7, 0x38, 0x21, 0x89}),
         "no client"},
        {"v2 multicast IPv6",
         v2(V2Proxy, Tcp6,
            join({Bytes{0xFF, 0x02}, Bytes(13), Bytes{1},
                  Bytes(Inet6Addresses.begin() + 16, Inet6Addresses.end())})),
         "no client"},
    };
}

TEST(ProxyHeader, RefusesMalformedAndUnservableHeaders) {
    for (const auto& bad : invalidHeaders()) {
        SCOPED_TRACE(bad.name);
        const auto header = readProxyHeader(bad.bytes);
        // NeedMoreBytes fails here too: a caller would keep waiting on a connection that can never
        // turn valid.
        ASSERT_EQ(header.verdict, Verdict::Invalid) << describe(header);
        // The match is by exact spelling, case included, so rewording an error message means
        // changing the table as well.
        EXPECT_NE(header.error.find(bad.reason), std::string_view::npos) << header.error;
    }
}

// However the bad bytes arrive, no prefix of them is ever taken for a header.
TEST(ProxyHeader, NoPrefixOfABadHeaderIsAccepted) {
    for (const auto& bad : invalidHeaders()) {
        SCOPED_TRACE(bad.name);
        // The full length is left to the test above. Before the fault arrives the answer is to
        // wait, and after it a refusal may already come, so both verdicts pass.
        for (std::size_t cut = 0; cut < bad.bytes.size(); ++cut) {
            const auto verdict = readProxyHeader(std::span(bad.bytes).first(cut)).verdict;
            ASSERT_TRUE(verdict == Verdict::NeedMoreBytes || verdict == Verdict::Invalid)
                << "cut at " << cut;
        }
    }
}

TEST(ProxyHeader, EveryByteOfTheV2SignatureCounts) {
    for (std::size_t at = 0; at < V2Signature.size(); ++at) {
        Bytes bytes = v2(V2Proxy, Tcp4, Inet4Addresses);
        // Flips the lowest bit, 0x0D becoming 0x0C, in a fresh copy of a valid header, so this
        // byte is the only fault.
        bytes[at] ^= 0x01;
        EXPECT_EQ(readProxyHeader(bytes).verdict, Verdict::Invalid) << "byte " << at;
    }
}

// The bound that lets a caller stop buffering: no header takes more than ProxyHeaderMaxSize
// bytes, so at that many bytes the verdict is final, whatever they are.
TEST(ProxyHeader, DecidesWithinTheLargestHeaderSize) {
    // Nothing, a version 1 line with no end, and two version 2 fixed parts stating the longest
    // length allowed. Those two need 16 + ProxyHeaderV2MaxStatedLength bytes; a smaller
    // ProxyHeaderMaxSize would leave them waiting and fail the test.
    const std::vector<Bytes> starts{
        {},
        text("PROXY TCP4 "),
        v2(V2Proxy, Tcp4, ProxyHeaderV2MaxStatedLength),
        v2(V2Local, 0x00, ProxyHeaderV2MaxStatedLength),
    };
    for (const auto& start : starts) {
        for (const std::uint8_t filler : {0x00, 0x20, 0x31, 0xFF}) {
            Bytes bytes = start;
            bytes.resize(ProxyHeaderMaxSize, filler);
            const auto header = readProxyHeader(bytes);
            EXPECT_NE(header.verdict, Verdict::NeedMoreBytes)
                << "start of " << start.size() << " bytes, filler " << int{filler};
            EXPECT_LE(header.size, ProxyHeaderMaxSize);
        }
    }
}

} // namespace
