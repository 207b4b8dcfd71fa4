// Which of this computer's addresses a run over IPv6 goes from, on a lab computer: the stable
// global address on the route to the server, never a temporary one the kernel would prefer, and
// none without a global address.
#include "GlobalIpv6.h"
#include "HomeIpv6.h"
#include "Lab.h"
#include "NamespaceScope.h"
#include "NetNamespace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

const auto Server = asio::ip::make_address_v6(HomeIpv6::Server);
// An address the pc's default route leads to, though nothing answers there.
const auto Elsewhere = asio::ip::make_address_v6("2001:db8:99::1");

struct SourceCase {
    const char* name;
    std::function<void(const HomeIpv6&, const NetNamespace& pc)> change;
    std::optional<std::string> source; // to the server and elsewhere alike
    bool hasGlobal;
};

std::string caseName(const testing::TestParamInfo<SourceCase>& info) {
    return info.param.name;
}

void PrintTo(const SourceCase& row, std::ostream* out) {
    *out << row.name;
}

// The kernel makes the temporary address a moment after its template.
void awaitTemporaryAddress(const NetNamespace& pc) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto usable = [&pc] {
        const std::string temporary =
            pc.exec({"ip", "-6", "addr", "show", "dev", "eth0", "temporary"});
        return temporary.find("inet6") != std::string::npos &&
               temporary.find("tentative") == std::string::npos;
    };
    while (!usable()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no temporary address came";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<SourceCase> sourceCases() {
    return {
        {.name = "TheComputersGlobalAddress",
         .change = [](const HomeIpv6&, const NetNamespace&) {},
         .source = HomeIpv6::Pc,
         .hasGlobal = true},
        // Privacy extensions make a temporary address from this one, and the kernel would send
        // from it (use_tempaddr 2).
        {.name = "TheStableOneBesideATemporaryOne",
         .change =
             [](const HomeIpv6& ipv6, const NetNamespace& pc) {
                 ipv6.takeAddress(HomeNetwork::Pc, std::string(HomeIpv6::Pc) + "/64");
                 // No duplicate detection: the temporary address is usable once it is there.
                 pc.exec({"sysctl", "-q", "-w", "net.ipv6.conf.eth0.use_tempaddr=2",
                          "net.ipv6.conf.eth0.accept_dad=0"});
                 pc.ip({"-6", "addr", "add", "2001:db8:1::20/64", "dev", "eth0", "mngtmpaddr",
                        "nodad"});
                 pc.ip({"-6", "route", "replace", "default", "via", "2001:db8:1::1"});
                 awaitTemporaryAddress(pc);
             },
         .source = "2001:db8:1::20",
         .hasGlobal = true},
        {.name = "NoneWithoutAGlobalAddress",
         .change =
             [](const HomeIpv6& ipv6, const NetNamespace&) {
                 ipv6.takeAddress(HomeNetwork::Pc, std::string(HomeIpv6::Pc) + "/64");
             },
         .source = std::nullopt,
         .hasGlobal = false},
    };
}

class Ipv6Source : public testing::TestWithParam<SourceCase> {};

} // namespace

TEST_P(Ipv6Source, IsTheStableGlobalAddressOnTheRoute) {
    if (const auto reason = Lab::unavailableReason())
        GTEST_SKIP() << *reason;
    HomeNetwork network;
    const HomeIpv6 ipv6(network);
    const NetNamespace& pc = network.host(HomeNetwork::Pc);
    GetParam().change(ipv6, pc);
    const NamespaceScope on(pc);
    for (const auto& destination : {Server, Elsewhere}) {
        const auto source = globalSourceFor(destination);
        EXPECT_EQ(source ? std::optional(source->to_string()) : std::nullopt, GetParam().source)
            << destination.to_string() << "\n"
            << pc.exec({"ip", "-6", "addr", "show", "dev", "eth0"})
            << pc.exec({"ip", "-6", "route", "get", destination.to_string()});
    }
    EXPECT_EQ(hasGlobalIpv6(), GetParam().hasGlobal);
}

INSTANTIATE_TEST_SUITE_P(Addresses, Ipv6Source, testing::ValuesIn(sourceCases()), caseName);
