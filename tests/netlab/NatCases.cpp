/*
 * Supplies the rows for the parameterised NAT tests and prepares the lab for each of them. A row
 * pairs a change to the router with the behaviour expected after it. The fixture builds a new
 * scene first and then applies the row's change, so a test body starts on a router that is already
 * altered.
 */
#include "NatCases.h"

#include "NatModes.h"

namespace {

using namespace std::chrono_literals;

// Compared as whole strings with the words NatDiscovery returns, so the spelling must keep its
// lower-case, hyphenated form.
constexpr const char* EndpointIndependent = "endpoint-independent";
constexpr const char* AddressAndPortDependent = "address-and-port-dependent";

void forgetAfter(const NatRouter& router, std::chrono::seconds unanswered,
                 std::chrono::seconds stream) {
    NatModes::forgetIdleUdpAfter(router, unanswered, stream);
}

} // namespace

const std::vector<NatCase>& natCases() {
    // Built on the first call and shared by reference afterwards. Where a row leaves mapping,
    // filtering or portKept out, the reference test skips that comparison. The timeouts of a
    // lifetime row stand twice, in its change and in its expectation, and have to be altered
    // together.
    static const std::vector<NatCase> cases{
        {.name = "ShortTimeouts",
         .seat = HomeNetwork::Pc,
         .change = [](LabScene& scene) { forgetAfter(scene.network.router, 6s, 12s); },
         .lifetime = NatLifetime{6s, 12s}},
        {.name = "MinuteTimeout",
         .seat = HomeNetwork::Pc,
         .change = [](LabScene& scene) { forgetAfter(scene.network.router, 60s, 60s); },
         .lifetime = NatLifetime{60s, 60s}},
        {.name = "KeepingPorts",
         .seat = HomeNetwork::Pc,
         .change = {},
         .mapping = EndpointIndependent,
         .portKept = true},
        {.name = "FullyRandom",
         .seat = HomeNetwork::Pc,
         .change = [](LabScene& scene) { NatModes::masqueradeFullyRandom(scene.network.router); },
         .mapping = AddressAndPortDependent,
         .filtering = AddressAndPortDependent,
         .portKept = false},
        {.name = "EndpointIndependentFiltering",
         .seat = HomeNetwork::Pc,
         .change =
             [](LabScene& scene) {
                 scene.keep(NatModes::filterEndpointIndependently(scene.network.router,
                                                                  HomeNetwork::Pc.address));
             },
         .mapping = EndpointIndependent,
         .filtering = EndpointIndependent},
        {.name = "PlainMasquerade",
         .seat = HomeNetwork::Pc,
         .change = {},
         .mapping = EndpointIndependent,
         .filtering = AddressAndPortDependent,
         .hairpinning = false,
         .routerAddress = HomeNetwork::Router.address},
        {.name = "Hairpinning",
         .seat = HomeNetwork::Pc,
         .change =
             [](LabScene& scene) {
                 // The returned vector lives until the loop ends, so its rules can be moved out.
                 for (NftRule& rule :
                      NatModes::hairpin(scene.network.router, HomeNetwork::Router.address,
                                        HomeNetwork::Pc.address))
                     scene.keep(std::move(rule));
             },
         .mapping = EndpointIndependent,
         .hairpinning = true},
        {.name = "BehindTheCarrierNat",
         .seat = HomeNetwork::PcBehindCgn,
         .change = {},
         .mapping = EndpointIndependent,
         .filtering = AddressAndPortDependent,
         .portKept = true,
         .secondNat = true,
         .routerAddress = HomeNetwork::CgnRouter.address},
        {.name = "StunUnreachable", .seat = HomeNetwork::Pc, .change = {}, .unreachable = true},
    };
    return cases;
}

// GTEST_SKIP returns with `scene` still null: a derived SetUp must check IsSkipped() before using
// it.
void NatCaseTest::SetUp() {
    if (const auto reason = Lab::unavailableReason())
        GTEST_SKIP() << *reason;
    scene = std::make_unique<LabScene>();
    // Rows without a change hold an empty std::function, which would throw if called.
    if (GetParam().change)
        GetParam().change(*scene);
}

void PrintTo(const NatCase& row, std::ostream* out) {
    *out << row.name;
}

// GoogleTest makes this part of the test's name, so row names must be unique and hold only
// letters, digits and underscores.
std::string natCaseName(const testing::TestParamInfo<NatCase>& info) {
    return info.param.name;
}
