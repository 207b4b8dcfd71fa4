// The NAT check as port-test gives it (--nat --json) on each case of the lab's table, against the
// test server's own STUN service: what the user is told of the mapping's lifetime, the port, the
// mapping and the filtering. Where coturn's client can answer too, it must see the same through
// our server, and our client the same through coturn.
#include "CoturnServer.h"
#include "NatCases.h"
#include "NatDiscovery.h"
#include "NatServices.h"
#include "PortTestProgram.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using ::testing::Contains;
using ::testing::StartsWith;
using Json = nlohmann::json;
using std::chrono::seconds;

// The search's time scale in the lab: one-second steps up to 16 s, so a row takes well under a
// minute while the 6 s and 12 s timeouts lie inside it and 60 s beyond.
constexpr seconds LifetimeStep{1};
constexpr seconds LifetimeBound{16};
// Ports of their own for the other clients: a NAT keeps what it decided for a port used before.
constexpr std::uint16_t DiscoveryPort = 41000;
constexpr std::uint16_t ReferencePort = 41002;

class NatTable : public NatCaseTest {
protected:
    void SetUp() override {
        NatCaseTest::SetUp();
        if (!IsSkipped() && !GetParam().unreachable)
            NatServices::startOwn(*scene);
    }

    // port-test --nat on the case's host against `stun`, from `port`, making `checks`; given
    // `routerAddress` as the router's internet address where there is one.
    Json check(const std::string& stun, std::uint16_t port, const std::string& checks,
               const char* routerAddress = nullptr) const {
        std::vector<std::string> arguments{"--nat",
                                           "--json",
                                           "--stun",
                                           stun,
                                           "--nat-port",
                                           std::to_string(port),
                                           "--nat-checks",
                                           checks,
                                           "--lifetime-step",
                                           std::to_string(LifetimeStep.count()),
                                           "--lifetime-bound",
                                           std::to_string(LifetimeBound.count())};
        if (routerAddress)
            arguments.insert(arguments.end(), {"--router-address", routerAddress});
        const NamespaceScope on(scene->network.host(GetParam().seat));
        const PortTestRun ran = PortTestRun::run(arguments);
        EXPECT_EQ(ran.errors, "");
        const Json report = Json::parse(ran.output, nullptr, false);
        EXPECT_FALSE(report.is_discarded()) << ran.output;
        EXPECT_EQ(report["exitCode"], ran.exitCode) << ran.output;
        return report;
    }

    // The checks that tell what the case looks at.
    static std::string behaviours(const NatCase& row) {
        std::string checks = "mapping";
        if (!row.filtering.empty())
            checks += ",filtering";
        if (row.portKept)
            checks += ",port";
        if (row.hairpinning)
            checks += ",hairpinning";
        return checks;
    }
};

std::string whole(const Json& secondsTold) {
    return std::to_string(secondsTold.get<int>());
}

// The search waits idle times on a ladder of steps: the range it tells must hold the configured
// timeout, to within the step, and the keep-alive be at most half of what it saw live. The
// report's line says the same range.
void expectLifetime(const Json& report, const char* kind, seconds timeout,
                    const std::string& which) {
    SCOPED_TRACE(which);
    const Json& told = report["lifetime"][kind];
    const auto lines = report["lines"].get<std::vector<std::string>>();
    if (timeout > LifetimeBound) {
        EXPECT_EQ(told["aliveAfterSeconds"], LifetimeBound.count()) << told;
        EXPECT_TRUE(told["goneAfterSeconds"].is_null()) << told;
        EXPECT_THAT(lines, Contains(which + " lives at least " + whole(told["aliveAfterSeconds"]) +
                                    " seconds (the longest the search waited)."));
        return;
    }
    ASSERT_TRUE(told["aliveAfterSeconds"].is_number()) << told;
    ASSERT_TRUE(told["goneAfterSeconds"].is_number()) << told;
    const double alive = told["aliveAfterSeconds"];
    const double gone = told["goneAfterSeconds"];
    const double step = static_cast<double>(LifetimeStep.count());
    EXPECT_LT(alive, static_cast<double>(timeout.count()) + step) << told;
    EXPECT_GT(gone, static_cast<double>(timeout.count()) - step) << told;
    EXPECT_LT(alive, gone) << told;
    // Up to the bound's 16 steps the ladder's rungs lie at most two steps apart.
    EXPECT_LE(gone - alive, 2 * step) << told;
    ASSERT_TRUE(told["keepAliveSeconds"].is_number()) << told;
    EXPECT_GE(told["keepAliveSeconds"], 1) << told;
    EXPECT_LE(told["keepAliveSeconds"].get<double>(), alive / 2) << told;
    EXPECT_LE(told["keepAliveSeconds"], timeout.count() / 2) << told;
    EXPECT_THAT(lines, Contains(which + " lives between " + whole(told["aliveAfterSeconds"]) +
                                " and " + whole(told["goneAfterSeconds"]) + " seconds."));
    EXPECT_THAT(lines, Contains("Set the phone's keep-alive (NAT keep-alive, or the registration "
                                "interval if it has none) to " +
                                whole(told["keepAliveSeconds"]) + " seconds or less."));
}

} // namespace

TEST_P(NatTable, PortTestTellsWhatTheRouterDoes) {
    const NatCase& row = GetParam();
    const std::string ours = HomeNetwork::Server.address;
    if (row.unreachable) {
        const Json told = check(ours, PhonePort, "all");
        EXPECT_EQ(told["exitCode"], 3) << told;
        ASSERT_EQ(told["couldNotRun"].size(), 5u) << told;
        for (const Json& failure : told["couldNotRun"])
            EXPECT_THAT(failure["why"].get<std::string>(),
                        StartsWith("no answer came from the STUN service at " + ours + ":3478"))
                << told;
        EXPECT_THAT(told["lines"].get<std::vector<std::string>>(),
                    Contains(StartsWith("The mapping check could not run: no answer came from the "
                                        "STUN service at " +
                                        ours + ":3478")))
            << told;
        return;
    }
    if (row.lifetime) {
        const Json told = check(ours, PhonePort, "lifetime");
        EXPECT_EQ(told["exitCode"], 0) << told;
        expectLifetime(told, "oneExchange", row.lifetime->unanswered,
                       "An idle UDP mapping after a single exchange");
        expectLifetime(told, "stream", row.lifetime->stream,
                       "An idle UDP mapping that carried traffic both ways for a while");
        return;
    }
    const Json told = check(ours, PhonePort, behaviours(row), row.routerAddress);
    EXPECT_EQ(told["exitCode"], 0) << told;
    EXPECT_EQ(told["mapping"], row.mapping) << told;
    if (!row.filtering.empty()) {
        EXPECT_EQ(told["filtering"], row.filtering) << told;
    }
    if (row.portKept) {
        EXPECT_EQ(told["portPreserved"], *row.portKept) << told;
        EXPECT_EQ(told["mappedPort"] == PhonePort, *row.portKept) << told;
    }
    if (row.hairpinning) {
        EXPECT_EQ(told["hairpinning"], *row.hairpinning) << told;
    }
    const std::string outside = std::string(row.seat.name) == HomeNetwork::Pc.name
                                    ? HomeNetwork::Router.address
                                    : HomeNetwork::CarrierNat.address;
    EXPECT_EQ(told["mappedAddress"], outside) << told;
    if (row.routerAddress) {
        EXPECT_EQ(told["secondNat"], row.secondNat) << told;
        const auto lines = told["lines"].get<std::vector<std::string>>();
        EXPECT_EQ(std::ranges::count(lines, std::string(SecondNatLine)), row.secondNat ? 1 : 0)
            << told;
    }

    // coturn's client through our server, and our client through coturn, see the same.
    const NatDiscovery theirs =
        NatDiscovery::run(scene->network.host(row.seat), row.seat.address, DiscoveryPort, ours);
    EXPECT_EQ(theirs.mapping, row.mapping) << theirs.output;
    if (!row.filtering.empty()) {
        EXPECT_EQ(theirs.filtering, row.filtering) << theirs.output;
    }
    const CoturnServer coturn(scene->network.host(HomeNetwork::ServerB),
                              HomeNetwork::ServerB.address, NatServices::ServerBSecondAddress);
    const Json throughCoturn = check(HomeNetwork::ServerB.address, ReferencePort, behaviours(row));
    // Without the router's address the check claims nothing about a second NAT.
    EXPECT_TRUE(throughCoturn["secondNat"].is_null()) << throughCoturn;
    EXPECT_EQ(throughCoturn["mapping"], row.mapping) << throughCoturn << coturn.log();
    if (!row.filtering.empty()) {
        EXPECT_EQ(throughCoturn["filtering"], row.filtering) << throughCoturn << coturn.log();
    }
    if (row.hairpinning) {
        EXPECT_EQ(throughCoturn["hairpinning"], *row.hairpinning) << throughCoturn;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NatTable, testing::ValuesIn(natCases()), natCaseName);
