/*
 * Gives the lab's server its second address first, then starts the test server with STUN on both
 * addresses.
 */
#include "NatServices.h"

ServerProcess& NatServices::startOwn(LabScene& scene) {
    scene.network.host(HomeNetwork::Server)
        .ip({"addr", "add", std::string(ServerSecondAddress) + "/24", "dev", "eth0"});
    return scene.startServer(
        HomeNetwork::Server, LabServerPort,
        {"--stun", HomeNetwork::Server.address, "--stun-second-address", ServerSecondAddress});
}
