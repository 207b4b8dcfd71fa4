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
