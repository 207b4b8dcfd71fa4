#pragma once

// The routers a SIP check meets, as one table that the lab tests of the desktop tool and of
// port-test both run: each row a router (plain NAT, or the lab's SIP ALG in one of its modes)
// and a test server, and what the user must be told.
#include "LabFixture.h"
#include "SipAlgRouter.h"
#include "SipCheck.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The echo's two ports, as the check asks them by default.
inline constexpr std::uint16_t EchoPort = 5060;
inline constexpr std::uint16_t OtherEchoPort = 5080;

enum class SipServer {
    WithEcho,
    WithoutEcho, // an older server: runs, but no echo
    Refusing,    // has the echo, but refuses the check's question
    GoneAfterRun // stops once the run is over: the check finds no server
};

struct SipPathName {
    SipTransport transport;
    std::uint16_t echoPort;
};

struct SipCheckCase {
    const char* name;
    std::optional<SipAlgRouter::Mode> alg;
    SipServer server;
    SipCheckVerdict verdict;
    // The paths told rewritten; every other path is told nothing of the kind.
    std::vector<SipPathName> rewritten = {};
    // A rewritten request's Content-Length no longer counts its body.
    bool lengthMismatch = false;
    // The paths whose large request alone was lost.
    std::vector<SipPathName> largeLost = {};
    // Why it could not run, as the report's outcome.
    std::optional<SipCheckReport::Outcome> couldNotRun = {};
};

const std::vector<SipCheckCase>& sipCheckCases();

// What a row has running on the lab's internet and router for one test.
struct SipCheckScene {
    std::unique_ptr<SipAlgRouter> alg;
};

// The ports of a run before the check: each forwarded to pc, so the run passes.
inline constexpr std::array<std::uint16_t, 4> SipRunPorts{5060, 40001, 40002, 40003};

// Starts the row's server and router, the run's ports forwarded to pc; the server at its lab
// address, port LabServerPort.
SipCheckScene startSipCheckScene(LabScene& scene, const SipCheckCase& row);
// After the run, before the check: what the row does to the server then.
void afterTheRun(LabScene& scene, const SipCheckCase& row);
// What the check right after the run finds, before afterTheRun(): the row itself, or, where the
// server goes only after the run, the plain NAT's row.
const SipCheckCase& toldRightAfterTheRun(const SipCheckCase& row);

void PrintTo(const SipCheckCase& row, std::ostream* out);
std::string sipCaseName(const testing::TestParamInfo<SipCheckCase>& info);
