#pragma once

// The ways a lab router maps, filters and forgets UDP, as one table: each case the network's
// change, the host the check runs on, and what the NAT check must tell there.
#include "LabFixture.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

// The port the check measures, a phone's SIP port.
inline constexpr std::uint16_t PhonePort = 5060;

// What the check says when the outside address is not the one the router shows.
inline constexpr const char* SecondNatLine =
    "That outside address is not the router's own: a second NAT (the provider's carrier-grade "
    "NAT?) is on the way, and these results are those of the whole path. Ask the provider for a "
    "public address if calls fail.";

struct NatLifetime {
    // The router's configured timeouts; none where the search cannot reach them.
    std::chrono::seconds unanswered;
    std::chrono::seconds stream;
};

struct NatCase {
    const char* name;
    HomeNetwork::Host seat;
    std::function<void(LabScene&)> change = {};
    // What the check tells; empty where the case does not look at it.
    std::string mapping = {};
    std::string filtering = {};
    std::optional<bool> portKept = {};
    std::optional<bool> hairpinning = {};
    std::optional<NatLifetime> lifetime = {};
    // A second NAT stands between the seat's router and the internet.
    bool secondNat = false;
    // The internet address the seat's router shows, given to the check; none where the case does
    // not give it.
    const char* routerAddress = nullptr;
    // The STUN service cannot be reached at all: the check says it could not run.
    bool unreachable = false;
};

const std::vector<NatCase>& natCases();

// A lab for one case, the case's change made. Skipped, with the reason, where namespaces cannot be
// made.
class NatCaseTest : public testing::TestWithParam<NatCase> {
protected:
    void SetUp() override;

    std::unique_ptr<LabScene> scene;
};

void PrintTo(const NatCase& row, std::ostream* out);
std::string natCaseName(const testing::TestParamInfo<NatCase>& info);
