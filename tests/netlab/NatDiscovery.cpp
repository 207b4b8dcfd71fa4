#include "NatDiscovery.h"

#include "NetNamespace.h"

#include <cctype>
#include <sstream>

namespace {

// "Endpoint Independent" -> "endpoint-independent", "Address and Port Dependent" ->
// "address-and-port-dependent".
std::string behaviourWords(std::string printed) {
    for (char& letter : printed)
        letter = letter == ' ' ? '-' : static_cast<char>(std::tolower(letter));
    return printed;
}

// What stands after `before` on the first line that holds it and ends with `ending`.
std::string after(const std::string& output, const std::string& before,
                  const std::string& ending = {}) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find(before);
        if (start == std::string::npos || !line.ends_with(ending))
            continue;
        const std::size_t from = start + before.size();
        return line.substr(from, line.size() - ending.size() - from);
    }
    return {};
}

std::string verdictOf(const std::string& output, const std::string& kind) {
    return behaviourWords(after(output, "NAT with ", " " + kind + "!"));
}

// "IPv4. UDP reflexive addr: 203.0.113.2:41000".
std::uint16_t firstMappedPort(const std::string& output) {
    const std::string address = after(output, "UDP reflexive addr: ");
    const std::size_t colon = address.rfind(':');
    return colon == std::string::npos
               ? 0
               : static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1)));
}

} // namespace

NatDiscovery NatDiscovery::run(const NetNamespace& host, const std::string& localAddress,
                               std::uint16_t localPort, const std::string& serverAddress) {
    // It exits 0 whatever it found, timeouts included: only its words tell.
    const std::string output =
        host.exec({"turnutils_natdiscovery", "-m", "-f", "-P", "-L", localAddress, "-l",
                   std::to_string(localPort), serverAddress});
    return {verdictOf(output, "Mapping"), verdictOf(output, "Filtering"), firstMappedPort(output),
            output};
}
