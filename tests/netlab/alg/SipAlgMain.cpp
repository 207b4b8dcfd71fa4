// The lab's SIP helper on a router: nftables there redirects the LAN's SIP to it, and it passes
// that SIP on to the server rewritten as a router's SIP ALG does. See AlgConfig.h for its options.
#include "AlgConfig.h"
#include "AlgSockets.h"
#include "TcpAlg.h"
#include "UdpAlg.h"

#include <cstdio>
#include <exception>
#include <list>

int main(int argc, char** argv) {
    try {
        const AlgConfig config = parseAlgConfig({argv + 1, argv + argc});
        algsockets::Poller poller;
        std::list<UdpAlg> udp;
        std::list<TcpAlg> tcp;
        for (const AlgConfig::Intercept& intercept : config.udp)
            udp.emplace_back(poller, config, intercept);
        for (const AlgConfig::Intercept& intercept : config.tcp)
            tcp.emplace_back(poller, config, intercept);
        std::printf("sip helper ready\n");
        std::fflush(stdout);
        poller.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sip helper: %s\n", error.what());
        return 2;
    }
}
