// The IPv6 default router, where PCP is asked, read from the kernel's IPv6 routing table as
// /proc/net/ipv6_route prints it.
#include "Ipv6RouteTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stands for "no address" in each place it is used: as the source in route(), as the destination
// of a default route when the length is "00", and as the next hop of a route that has none.
constexpr const char* Zero = "00000000000000000000000000000000";
// The kernel prints all 32 hex digits without colons; this one is 2001:db8:6e::1 in the short form
// the expected values use.
constexpr const char* RouterGlobal = "20010db8006e00000000000000000001";
constexpr const char* RouterLinkLocal = "fe800000000000000000000000000001";

// Builds one line of the table in the kernel's column order: destination and its prefix length,
// source and its length, next hop, metric, reference count, use count, flags, device. The numbers
// are hex, so a length of "40" is 64 and a metric of "00000400" is 1024.
std::string route(const char* destination, const char* length, const char* hop, const char* metric,
                  const char* flags, const char* device = "eth0") {
    return std::string(destination) + " " + length + " " + Zero + " 00 " + hop + " " + metric +
           " 00000001 00000000 " + flags + " " + device + "\n";
}

TEST(Ipv6RouteTable, GivesTheNextHopOfTheDefaultRouteThatIsUpWithTheLowestMetric) {
    // An ordinary route that is up and has a lower metric (0x100) than the default route after it
    // (0x400). It must be passed over all the same, or the first case would find no router.
    const std::string onLink =
        route("20010db8006e00000000000000000000", "40", Zero, "00000100", "00000001");
    // In the flags, bit 1 is "up" and bit 2 is "gateway"; a default route needs both, so 3 passes,
    // 1 and 2 do not, and 00450003 passes with its further bits ignored. Among routes that pass, a
    // later one wins only by a strictly lower metric. The ffffffff row must still give its router,
    // which a search starting from that value as its lowest so far would miss.
    const struct {
        const char* name;
        std::string table;
        // A link-local router comes with "%" and its device, because such an address means nothing
        // without the interface it is on.
        std::optional<std::string> router;
    } cases[] = {
        {"global", onLink + route(Zero, "00", RouterGlobal, "00000400", "00450003"),
         "2001:db8:6e::1"},
        {"link-local, with its interface",
         route(Zero, "00", RouterLinkLocal, "00000400", "00000003", "wlan0"), "fe80::1%wlan0"},
        {"the lower metric",
         route(Zero, "00", RouterLinkLocal, "00000400", "00000003") +
             route(Zero, "00", RouterGlobal, "00000100", "00000003"),
         "2001:db8:6e::1"},
        {"the first of equal metrics",
         route(Zero, "00", RouterGlobal, "00000400", "00000003") +
             route(Zero, "00", RouterLinkLocal, "00000400", "00000003"),
         "2001:db8:6e::1"},
        {"the highest metric there is", route(Zero, "00", RouterGlobal, "ffffffff", "00000003"),
         "2001:db8:6e::1"},
        {"not up", route(Zero, "00", RouterGlobal, "00000400", "00000002"), std::nullopt},
        {"no gateway", route(Zero, "00", RouterGlobal, "00000400", "00000001"), std::nullopt},
        {"no next hop", route(Zero, "00", Zero, "00000400", "00000003"), std::nullopt},
        {"not the default route",
         route("20010db8006f00000000000000000000", "40", RouterGlobal, "00000400", "00000003"),
         std::nullopt},
        {"a prefix length on no address", route(Zero, "40", RouterGlobal, "00000400", "00000003"),
         std::nullopt},
        {"a next hop cut short", route(Zero, "00", "20010db8", "00000400", "00000003"),
         std::nullopt},
        {"a next hop that is no hex",
         route(Zero, "00", "20010db8006e0000000000000000000g", "00000400", "00000003"),
         std::nullopt},
        {"a line cut short", std::string(Zero) + " 00 " + Zero + "\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ipv6DefaultRouter(c.table), c.router);
    }
}

} // namespace
