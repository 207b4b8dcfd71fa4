// The lab's NAT behaviours as the reference tools see them: coturn's client,
// turnutils_natdiscovery, against coturn on the internet, for each case of the table that has a
// mapping or filtering to tell. What the table asserts of our own check stands on this.
#include "CoturnServer.h"
#include "NatCases.h"
#include "NatDiscovery.h"
#include "NatServices.h"

#include <gtest/gtest.h>

namespace {

// A port of its own: the NAT keeps what it decided for a port the case used before.
constexpr std::uint16_t DiscoveryPort = 41000;

using NatReference = NatCaseTest;

std::vector<NatCase> casesTellingBehaviour() {
    std::vector<NatCase> telling;
    for (const NatCase& row : natCases())
        if (!row.mapping.empty() || !row.filtering.empty())
            telling.push_back(row);
    return telling;
}

} // namespace

TEST_P(NatReference, NatDiscoveryAgainstCoturnSeesTheCasesBehaviour) {
    const CoturnServer coturn(scene->network.host(HomeNetwork::ServerB),
                              HomeNetwork::ServerB.address, NatServices::ServerBSecondAddress);
    const HomeNetwork::Host& seat = GetParam().seat;
    const NatDiscovery seen = NatDiscovery::run(scene->network.host(seat), seat.address,
                                                DiscoveryPort, HomeNetwork::ServerB.address);
    if (!GetParam().mapping.empty()) {
        EXPECT_EQ(seen.mapping, GetParam().mapping) << seen.output << coturn.log();
    }
    if (!GetParam().filtering.empty()) {
        EXPECT_EQ(seen.filtering, GetParam().filtering) << seen.output << coturn.log();
    }
    if (GetParam().portKept.has_value()) {
        EXPECT_EQ(seen.mappedPort == DiscoveryPort, *GetParam().portKept) << seen.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NatReference, testing::ValuesIn(casesTellingBehaviour()),
                         natCaseName);
