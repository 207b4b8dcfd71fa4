/*
 * Runs a SIP helper on the lab's home router and redirects the LAN's traffic for the test server's
 * chosen ports into it. One pass over the mode builds the helper's arguments and the nftables
 * rules together, so both name the same port pairs. The helper must report ready before the rules
 * load, or redirected traffic would find nobody listening.
 */
#include "SipAlgRouter.h"

#include "NetNamespace.h"

#include <stdexcept>

namespace {

// The helper listens on this port and up, one for each port and transport it takes.
constexpr std::uint16_t FirstHelperPort = 25000;

struct Plan {
    std::vector<std::string> arguments;
    std::string rules;
};

// The first UDP port, say 5060, gives the argument pair "--udp 5060=25000" and a rule redirecting
// udp dport 5060 to :25000.
void intercept(Plan& plan, const char* transport, std::uint16_t port, std::uint16_t helperPort) {
    plan.arguments.insert(
        plan.arguments.end(),
        {std::string("--") + transport, std::to_string(port) + "=" + std::to_string(helperPort)});
    plan.rules += std::string("    iifname \"eth-lan\" ip daddr ") + HomeNetwork::Server.address +
                  " " + transport + " dport " + std::to_string(port) +
                  " redirect to :" + std::to_string(helperPort) + "\n";
}

Plan planFor(const SipAlgRouter::Mode& mode) {
    Plan plan{
        {PT_SIP_ALG, "--wan", HomeNetwork::Router.address, "--server", HomeNetwork::Server.address},
        {}};
    // Runs on through both loops: with two UDP ports and one TCP port, the TCP one gets 25002.
    std::uint16_t helperPort = FirstHelperPort;
    for (const std::uint16_t port : mode.udpPorts)
        intercept(plan, "udp", port, helperPort++);
    for (const std::uint16_t port : mode.tcpPorts)
        intercept(plan, "tcp", port, helperPort++);
    if (mode.staleContentLength)
        plan.arguments.push_back("--stale-length");
    // Tests whether a limit is set, not its value, so 0 is passed on too.
    if (mode.dropOver)
        plan.arguments.insert(plan.arguments.end(),
                              {"--drop-over", std::to_string(*mode.dropOver)});
    if (mode.rewriteAnswers)
        plan.arguments.push_back("--rewrite-answers");
    return plan;
}

} // namespace

SipAlgRouter::SipAlgRouter(HomeNetwork& network, const Mode& mode)
    : router_(network.host(HomeNetwork::Router)) {
    const Plan plan = planFor(mode);
    helper_ = std::make_unique<LabDaemon>(router_, plan.arguments,
                                          directory_.path().toStdString() + "/sip-helper.log");
    // A throw here skips the destructor, but no table has been loaded yet.
    if (!helper_->waitFor("sip helper ready"))
        throw std::runtime_error("the lab's SIP helper did not get ready:\n" + helper_->log());
    // Before the router's own NAT, which only forwards what comes in from the WAN.
    router_.nft("table ip sipalg {\n"
                "  chain prerouting { type nat hook prerouting priority dstnat - 10;\n"
                "    policy accept;\n" +
                plan.rules + "  }\n}\n");
}

SipAlgRouter::~SipAlgRouter() {
    // An exception leaving a destructor would end the whole test program.
    try {
        router_.nft("delete table ip sipalg\n");
    } catch (const std::exception&) {
        // The lab goes with the test anyway.
    }
}
