/*
 * Starts two backend servers, reads back the ports they got, and then starts haproxy with those
 * addresses. The order matters because haproxy's configuration needs ports that exist only once
 * the backends listen.
 */
#include "BalancedServers.h"

#include "LoopbackAddress.h"

namespace {

// "127.0.0.3:40123" gives 40123.
std::uint16_t portOf(const std::string& address) {
    // Searching from the right takes the text after the last colon; stoi throws if no number
    // follows.
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

} // namespace

BalancedServers::BalancedServers(HaproxyProcess::SendProxy version,
                                 const std::vector<std::string>& serverFlags) {
    HaproxyProcess::Config config;
    config.frontendAddress = Frontend;
    config.frontendPort = LoopbackAddress::freeTcpPort(Frontend);
    config.sendProxy = version;
    config.healthChecks = true;
    for (const std::string address : {"127.0.0.3", "127.0.0.4"}) {
        // Port 0 lets the system choose a free port, and the /32 limits the PROXY header source to
        // the single balancer address.
        std::vector<std::string> flags{"--listen", address + ":0", "--proxy-from",
                                       std::string(BalancerSide) + "/32"};
        flags.insert(flags.end(), serverFlags.begin(), serverFlags.end());
        backends.push_back(std::make_unique<ServerProcess>(flags));
        // The first address is the 127.0.0.1 one that ServerProcess adds.
        config.backends.push_back({address, portOf(backends.back()->listeningAddresses().at(1))});
    }
    haproxy = std::make_unique<HaproxyProcess>(config);
    port = config.frontendPort;
}

bool BalancedServers::stopBackends() {
    bool allZero = true;
    for (const auto& backend : backends) {
        // stop() stands before the && so that the second backend is stopped even when the first
        // one failed.
        allZero = backend->stop() == 0 && allZero;
    }
    return allZero;
}

std::vector<std::string> BalancedServers::backendLogs() const {
    std::vector<std::string> logs;
    for (const auto& backend : backends) {
        logs.push_back(backend->log());
    }
    return logs;
}
