/*
 * Counts connections by joining two views of the kernel: the inodes behind this process's
 * descriptors, and the rows of the TCP table with a matching inode and remote port.
 */
#include "TcpConnectionsHeld.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The inodes of the sockets among this process's open descriptors.
std::set<std::string> socketsOfThisProcess() {
    std::set<std::string> inodes;
    const std::string prefix = "socket:[";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // A socket's link reads like "socket:[12345]"; cutting the 8-character prefix and the
        // closing bracket leaves "12345". Files and pipes lack the prefix, and a link that cannot
        // be read is skipped.
        if (!error && target.starts_with(prefix))
            inodes.insert(target.substr(prefix.size(), target.size() - prefix.size() - 1));
    }
    return inodes;
}

} // namespace

int tcpConnectionsHeldTo(std::uint16_t remotePort) {
    const std::set<std::string> ours = socketsOfThisProcess();
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    int held = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // The port follows the colon in hexadecimal: "0100007F:1F90" has port 1F90, which is 8080.
        const std::size_t colon = remote.find(':');
        if (colon != std::string::npos &&
            std::stoul(remote.substr(colon + 1), nullptr, 16) == remotePort && ours.contains(inode))
            ++held;
    }
    return held;
}
