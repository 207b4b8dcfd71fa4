/*
 * Holds the table of routers and servers a SIP check is tried against, and sets up one row of it
 * in the lab. Each row pairs an optional ALG mode and a server behaviour with the verdict and the
 * paths that must be told. A test calls startSipCheckScene(), makes its run, calls afterTheRun(),
 * which may stop the server, and then makes the check the row describes. A check made before
 * afterTheRun() is held against toldRightAfterTheRun() instead.
 */
#include "SipCheckCases.h"

#include <algorithm>

namespace {

using Mode = SipAlgRouter::Mode;
constexpr SipTransport Udp = SipTransport::Udp;
constexpr SipTransport Tcp = SipTransport::Tcp;

// Both transports on both echo ports. The table copies this when it is first built, so
// sipCheckCases() must not be called before this file's globals are initialised.
const std::vector<SipPathName> AllPaths{
    {Udp, EchoPort}, {Udp, OtherEchoPort}, {Tcp, EchoPort}, {Tcp, OtherEchoPort}};

Mode everywhere() {
    return {.udpPorts = {EchoPort, OtherEchoPort}, .tcpPorts = {EchoPort, OtherEchoPort}};
}

// tcpPorts stays empty, so TCP goes through the plain NAT and only the two UDP paths are told
// rewritten.
Mode staleLength() {
    Mode mode{.udpPorts = {EchoPort, OtherEchoPort}};
    mode.staleContentLength = true;
    return mode;
}

Mode dropsLarge() {
    Mode mode = everywhere();
    // The limit concerns datagrams, so the row expects a lost large request on the UDP paths only.
    // The smaller requests still get through, which is why all four paths count as rewritten.
    mode.dropOver = LargeSipRequestSize;
    return mode;
}

// The lab's servers start without the echo unless told.
std::vector<std::string> serverFlags(SipServer server) {
    switch (server) {
    case SipServer::WithoutEcho:
        return {"--sip", "off"};
    case SipServer::Refusing:
        // The run takes the one start it may have; the check's question is one more.
        return {"--sip", "on", "--burst", "1", "--runs-per-minute", "1"};
    // GoneAfterRun starts exactly like WithEcho, so that the run before the check passes;
    // afterTheRun() makes the difference.
    case SipServer::WithEcho:
    case SipServer::GoneAfterRun:
        break;
    }
    return {"--sip", "on"};
}

Mode rewritesAnswers() {
    Mode mode = everywhere();
    mode.rewriteAnswers = true;
    return mode;
}

} // namespace

const std::vector<SipCheckCase>& sipCheckCases() {
    // Built once, on the first call, and never changed, so references and iterators into it stay
    // valid for the rest of the program.
    static const std::vector<SipCheckCase> cases{
        {.name = "NoAlg",
         .alg = std::nullopt,
         .server = SipServer::WithEcho,
         .verdict = SipCheckVerdict::Clean},
        {.name = "AlgRewritingCorrectly",
         .alg = everywhere(),
         .server = SipServer::WithEcho,
         .verdict = SipCheckVerdict::Rewritten,
         .rewritten = AllPaths},
        // Over TCP a stale length cuts the stream wrong, and the requests after it are lost:
        // over UDP alone the row tells one thing.
        {.name = "AlgLeavingContentLengthStale",
         .alg = staleLength(),
         .server = SipServer::WithEcho,
         .verdict = SipCheckVerdict::Rewritten,
         .rewritten = {{Udp, EchoPort}, {Udp, OtherEchoPort}},
         .lengthMismatch = true},
        {.name = "AlgOnUdpOnly",
         .alg = Mode{.udpPorts = {EchoPort, OtherEchoPort}},
         .server = SipServer::WithEcho,
         .verdict = SipCheckVerdict::Rewritten,
         .rewritten = {{Udp, EchoPort}, {Udp, OtherEchoPort}}},
        {.name = "AlgOnPort5060Only",
         .alg = Mode{.udpPorts = {EchoPort}, .tcpPorts = {EchoPort}},
         .server = SipServer::WithEcho,
         .verdict = SipCheckVerdict::Rewritten,
         .rewritten = {{Udp, EchoPort}, {Tcp, EchoPort}}},
        {.name = "AlgDroppingMessagesOver1300Bytes",
         .alg = dropsLarge(),
         .server = SipServer::WithEcho,
         .verdict = SipCheckVerdict::Rewritten,
         .rewritten = AllPaths,
         .largeLost = {{Udp, EchoPort}, {Udp, OtherEchoPort}}},
        {.name = "AlgRewritingTheEchoOnItsWayBack",
         .alg = rewritesAnswers(),
         .server = SipServer::WithEcho,
         .verdict = SipCheckVerdict::Rewritten,
         .rewritten = AllPaths},
        {.name = "ServerUnreachable",
         .alg = std::nullopt,
         .server = SipServer::GoneAfterRun,
         .verdict = SipCheckVerdict::CouldNotRun,
         .couldNotRun = SipCheckReport::Outcome::Unreachable},
        {.name = "ServerRefusing",
         .alg = everywhere(),
         .server = SipServer::Refusing,
         .verdict = SipCheckVerdict::CouldNotRun,
         .couldNotRun = SipCheckReport::Outcome::Refused},
        {.name = "OlderServerWithoutTheEcho",
         .alg = everywhere(),
         .server = SipServer::WithoutEcho,
         .verdict = SipCheckVerdict::CouldNotRun,
         .couldNotRun = SipCheckReport::Outcome::TooOld},
    };
    return cases;
}

// The ALG router is built on scene.network, so the returned scene must let go of it before the
// LabScene is destroyed.
SipCheckScene startSipCheckScene(LabScene& scene, const SipCheckCase& row) {
    scene.startServer(HomeNetwork::Server, LabServerPort, serverFlags(row.server));
    for (const std::uint16_t port : SipRunPorts)
        scene.keep(scene.network.router.forward(port, HomeNetwork::Pc.address));
    SipCheckScene started;
    // Rows without a mode leave `alg` null and use the router's plain NAT, so callers must test
    // the pointer before asking for its log.
    if (row.alg)
        started.alg = std::make_unique<SipAlgRouter>(scene.network, *row.alg);
    return started;
}

void afterTheRun(LabScene& scene, const SipCheckCase& row) {
    if (row.server == SipServer::GoneAfterRun)
        scene.stopServers();
}

const SipCheckCase& toldRightAfterTheRun(const SipCheckCase& row) {
    if (row.server != SipServer::GoneAfterRun)
        return row;
    const auto& cases = sipCheckCases();
    // Found by its properties, not its name; at present that is NoAlg, so ServerUnreachable is
    // first expected to be told Clean. The result is dereferenced unchecked, so the table must
    // keep a row with no ALG and a server with the echo.
    return *std::find_if(cases.begin(), cases.end(), [](const SipCheckCase& c) {
        return !c.alg && c.server == SipServer::WithEcho;
    });
}

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const SipCheckCase& row, std::ostream* out) {
    *out << row.name;
}

// GoogleTest makes this part of the test's name, so row names must be unique and hold only
// letters, digits and underscores.
std::string sipCaseName(const testing::TestParamInfo<SipCheckCase>& info) {
    return info.param.name;
}
