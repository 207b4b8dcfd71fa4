#pragma once

// The ways a home network is set up, as one table that the lab tests of the desktop tool and of
// port-test both run: each case a list of steps (a change to the network, then one run on the
// case's host with the four ports, and the verdict the desktop tool shows in each slot).
#include "LabFixture.h"

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Slot 1 holds the SIP port as the tool does by default; each lab host has its ports to itself.
inline constexpr std::array<std::uint16_t, 4> SlotPorts{5060, 40001, 40002, 40003};
// One object each, so a slot's label may be told by its address.
inline constexpr char PassedLabel[] = "[PASSED]";
inline constexpr char FailedLabel[] = "[FAILED]";

using NetworkChange = std::function<void(LabScene&)>;

struct HomeNetworkStep {
    NetworkChange change;
    std::array<const char*, 4> labels;
    // Whether the run reaches a server; when not, no port can be tested.
    bool connects = true;
    NetworkChange check = {};
};

enum class LabService { Server, BalancedServers, None };

struct HomeNetworkCase {
    const char* name;
    HomeNetwork::Host seat;
    LabService service;
    std::vector<HomeNetworkStep> steps;
};

const std::vector<HomeNetworkCase>& homeNetworkCases();

// Makes each step's change, then `run`, then the step's check; stops after a step that failed.
void runSteps(LabScene& scene, const HomeNetworkCase& row,
              const std::function<void(const HomeNetworkStep&)>& run);

// Starts what the case has on the internet, and gives the address a run is pointed at.
const char* startService(LabScene& scene, LabService service);

void PrintTo(const HomeNetworkCase& row, std::ostream* out);
std::string caseName(const testing::TestParamInfo<HomeNetworkCase>& info);
