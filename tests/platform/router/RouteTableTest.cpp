// The gateway toward the test server, read from the kernel's routing table as /proc/net/route
// prints it (addresses in network byte order, printed as the host reads them).
#include "RouteTable.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <utility>

namespace {

std::uint32_t address(const char* dotted) {
    in_addr value{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &value), 1) << dotted;
    return value.s_addr;
}

std::string hex(const char* dotted) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", address(dotted));
    return text;
}

std::string route(const char* destination, const char* gateway, const char* flags, int metric,
                  const char* mask) {
    return "eth0\t" + hex(destination) + "\t" + hex(gateway) + "\t" + flags + "\t0\t0\t" +
           std::to_string(metric) + "\t" + hex(mask) + "\t0\t0\t0\n";
}

const std::string Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

std::optional<std::string> gatewayText(const std::string& table, const char* to) {
    const auto gateway = gatewayToward(table, address(to));
    if (!gateway)
        return std::nullopt;
    in_addr value{*gateway};
    return std::string(inet_ntoa(value));
}

TEST(RouteTable, TheLongestPrefixThenTheLowestMetricDecides) {
    const std::string table = Header + route("0.0.0.0", "198.51.100.1", "0003", 100, "0.0.0.0") +
                              route("198.51.100.0", "0.0.0.0", "0001", 0, "255.255.255.0") +
                              route("203.0.113.0", "198.51.100.3", "0003", 9, "255.255.255.0") +
                              route("203.0.113.0", "198.51.100.2", "0003", 10, "255.255.255.0") +
                              route("203.0.113.128", "198.51.100.4", "0003", 0, "255.255.255.128");
    EXPECT_EQ(gatewayText(table, "203.0.113.10"), "198.51.100.3");
    EXPECT_EQ(gatewayText(table, "203.0.113.200"), "198.51.100.4");
    EXPECT_EQ(gatewayText(table, "198.18.0.1"), "198.51.100.1");
    // The lower metric wins in either order.
    EXPECT_EQ(gatewayText(Header +
                              route("203.0.113.0", "198.51.100.2", "0003", 20, "255.255.255.0") +
                              route("203.0.113.0", "198.51.100.3", "0003", 10, "255.255.255.0"),
                          "203.0.113.10"),
              "198.51.100.3");
    // On a tie of prefix and metric the kernel sends by the route /proc/net/route lists first,
    // whichever gateway that is: the router asked must be that one.
    for (const auto& [first, second] :
         {std::pair{"198.51.100.3", "198.51.100.2"}, std::pair{"198.51.100.2", "198.51.100.3"}})
        EXPECT_EQ(gatewayText(Header + route("203.0.113.0", first, "0003", 10, "255.255.255.0") +
                                  route("203.0.113.0", second, "0003", 10, "255.255.255.0"),
                              "203.0.113.10"),
                  first);
    // A route a redirect made (RTF_DYNAMIC) counts like any other.
    EXPECT_EQ(gatewayText(table + route("198.18.0.0", "198.51.100.5", "0013", 0, "255.254.0.0"),
                          "198.18.0.1"),
              "198.51.100.5");
    // On the link itself: no gateway.
    EXPECT_EQ(gatewayText(table, "198.51.100.20"), std::nullopt);
}

TEST(RouteTable, RoutesThatAreDownOrUnreadableAreLeftOut) {
    const std::string down = route("203.0.113.0", "198.51.100.2", "0002", 0, "255.255.255.0");
    const std::string up = route("0.0.0.0", "198.51.100.1", "0003", 0, "0.0.0.0");
    EXPECT_EQ(gatewayText(Header + down + up, "203.0.113.10"), "198.51.100.1");
    for (const std::string& broken :
         {std::string("eth0\tZZ\t0101A8C0\t0003\t0\t0\t0\t00000000\n"),
          std::string("eth0\t00000000\t0101A8C0\t0003\n"),
          std::string("eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\n"), std::string(),
          std::string("\n\n"), std::string("eth0 00000000 0101A8C0 0003 0 0 -1 00000000 0 0 0\n")})
        EXPECT_EQ(gatewayText(Header + broken, "203.0.113.10"), std::nullopt) << broken;
}

TEST(RouteTable, NoRouteNoGateway) {
    EXPECT_EQ(gatewayText(Header + route("198.18.0.0", "198.51.100.1", "0003", 0, "255.254.0.0"),
                          "203.0.113.10"),
              std::nullopt);
}

} // namespace
