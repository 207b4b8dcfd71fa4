/*
 * Checks how an address range is read from ADDRESS/PREFIX text and which addresses it then holds.
 * The membership tests turn text into a range through rangeOf and then ask contains about single
 * addresses, while the refusal test calls parse directly and reads the reason it leaves in its
 * second argument. Two of the tests are tables of rows, so a further case needs only a further
 * row.
 */
#include "AddressRange.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Throws when the text is refused, which fails the calling test with parse's own reason instead of
// dereferencing an empty optional.
AddressRange rangeOf(const std::string& text) {
    std::string why;
    const auto range = AddressRange::parse(text, why);
    if (!range) {
        throw std::invalid_argument(text + ": " + why);
    }
    return *range;
}

struct Membership {
    const char* range;
    std::vector<const char*> inside;
    std::vector<const char*> outside;
};

TEST(AddressRange, HoldsExactlyTheAddressesOfItsPrefix) {
    const std::vector<Membership> cases{
        {"10.0.0.0/8", {"10.0.0.0", "10.255.255.255", "10.1.2.3"}, {"11.0.0.0", "9.255.255.255"}},
        {"127.0.0.2/32", {"127.0.0.2"}, {"127.0.0.1", "127.0.0.3"}},
        {"192.168.4.0/22", {"192.168.4.0", "192.168.7.255"}, {"192.168.3.255", "192.168.8.0"}},
        {"172.16.0.0/12", {"172.31.255.255"}, {"172.32.0.0", "172.15.255.255"}},
        {"0.0.0.0/0", {"0.0.0.0", "255.255.255.255", "::ffff:8.8.8.8"}, {"::1", "2001:db8::1"}},
        {"::1/128", {"::1"}, {"::2", "::", "127.0.0.1"}},
        {"2001:db8::/32",
         {"2001:db8::1", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
         {"2001:db9::", "2001:db7:ffff::"}},
        {"2001:db8:0:2::/63",
         {"2001:db8:0:2::", "2001:db8:0:3::5"},
         {"2001:db8:0:4::", "2001:db8:0:1::"}},
        {"::/0", {"::", "2001:db8::1"}, {"1.2.3.4", "::ffff:1.2.3.4"}},
    };
    for (const auto& membership : cases) {
        const auto range = rangeOf(membership.range);
        for (const char* address : membership.inside) {
            EXPECT_TRUE(range.contains(asio::ip::make_address(address)))
                << membership.range << " should hold " << address;
        }
        for (const char* address : membership.outside) {
            EXPECT_FALSE(range.contains(asio::ip::make_address(address)))
                << membership.range << " should not hold " << address;
        }
    }
}

// A v4 balancer seen through a dual-stack listener arrives as ::ffff:a.b.c.d; it is the same
// balancer as a.b.c.d, and a range written either way names it.
TEST(AddressRange, TreatsIPv4MappedAddressesAsTheirIPv4Address) {
    const auto written4 = rangeOf("10.0.0.0/8");
    // The mapped form puts 96 fixed bits before the IPv4 address, so /104 here equals /8 there.
    const auto writtenMapped = rangeOf("::ffff:10.0.0.0/104");
    for (const auto* range : {&written4, &writtenMapped}) {
        EXPECT_TRUE(range->contains(asio::ip::make_address("::ffff:10.1.2.3")));
        EXPECT_TRUE(range->contains(asio::ip::make_address("10.1.2.3")));
        EXPECT_FALSE(range->contains(asio::ip::make_address("::ffff:11.1.2.3")));
        EXPECT_FALSE(range->contains(asio::ip::make_address("::a01:203")));
    }
    EXPECT_TRUE(rangeOf("::ffff:127.0.0.2/128").contains(asio::ip::make_address("127.0.0.2")));
}

// The reason is a fragment that the message must contain, not its full wording.
struct BadText {
    const char* text;
    const char* reason;
};

TEST(AddressRange, RefusesTextsThatAreNoRangeAndSaysWhy) {
    const std::vector<BadText> cases{
        {"", "ADDRESS/PREFIX"},
        {"10.0.0.0", "ADDRESS/PREFIX"},
        {"10.0.0.0/", "prefix length from 0 to 32"},
        {"10.0.0.0/33", "prefix length from 0 to 32"},
        {"10.0.0.0/-1", "prefix length from 0 to 32"},
        {"10.0.0.0/+8", "prefix length from 0 to 32"},
        {"10.0.0.0/8x", "prefix length from 0 to 32"},
        {"10.0.0.0/8/8", "prefix length from 0 to 32"},
        {"10.0.0.0/ 8", "prefix length from 0 to 32"},
        {"::/129", "prefix length from 0 to 128"},
        {"/8", "numeric IPv4 or IPv6 address"},
        {"10.0.0/8", "numeric IPv4 or IPv6 address"},
        {"localhost/32", "numeric IPv4 or IPv6 address"},
        {"010.0.0.0/8", "numeric IPv4 or IPv6 address"},
        {"[::1]/128", "numeric IPv4 or IPv6 address"},
        {"fe80::1%lo/128", "numeric IPv4 or IPv6 address"},
        {"10.0.0.1/8", "the range it names is 10.0.0.0/8"},
        {"127.0.0.3/31", "the range it names is 127.0.0.2/31"},
        {"192.168.5.0/22", "the range it names is 192.168.4.0/22"},
        {"2001:db8::1/64", "the range it names is 2001:db8::/64"},
        {"::ffff:10.0.0.1/104", "the range it names is 10.0.0.0/8"},
    };
    for (const auto& bad : cases) {
        std::string why;
        EXPECT_FALSE(AddressRange::parse(bad.text, why).has_value()) << bad.text;
        EXPECT_NE(why.find(bad.reason), std::string::npos) << bad.text << ": " << why;
        EXPECT_NE(why.find(std::string("'") + bad.text + "'"), std::string::npos) << why;
    }
}

} // namespace
