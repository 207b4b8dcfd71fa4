#include "TcpConnectionsHeld.h"

#include <fstream>
#include <sstream>
#include <string>

int tcpConnectionsHeldTo(std::uint16_t remotePort) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    int held = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const std::size_t colon = remote.find(':');
        if (colon == std::string::npos ||
            std::stoul(remote.substr(colon + 1), nullptr, 16) != remotePort)
            continue;
        // A socket no process holds any more has no inode.
        if (inode != "0")
            ++held;
    }
    return held;
}
