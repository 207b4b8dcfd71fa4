#pragma once

#include "NatCheck.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

// The NAT check's part of the command line: --nat runs it instead of the port test.
struct NatWords {
    bool nat = false;
    std::string stun;
    std::string port = "5060";
    std::string checks = "all";
    std::string lifetimeStep = "5";
    std::string lifetimeBound = "300";
    // The internet address the router's status page shows; empty when not given.
    std::string routerAddress;
};

void describeNatOptions(CLI::App& app, NatWords& words);

// The settings the words ask for, or none without --nat; the STUN service defaults to
// `serverHost` (the test server's) on port 3478. Throws UsageError.
std::optional<NatCheckSettings> natSettingsOf(const NatWords& words, const std::string& serverHost);
