#include "NatDiscovery.h"

#include "NetNamespace.h"

#include <regex>

namespace {

// "Endpoint Independent" -> "endpoint-independent", "Address and Port Dependent" ->
// "address-and-port-dependent".
std::string behaviourWords(std::string printed) {
    for (char& letter : printed)
        letter = letter == ' ' ? '-' : static_cast<char>(std::tolower(letter));
    return printed;
}

std::string verdictOf(const std::string& output, const std::string& kind) {
    const std::regex line("NAT with ([A-Za-z ]+) " + kind + "!");
    std::smatch found;
    return std::regex_search(output, found, line) ? behaviourWords(found[1]) : std::string();
}

std::uint16_t firstMappedPort(const std::string& output) {
    const std::regex line("UDP reflexive addr: [0-9.]+:([0-9]+)");
    std::smatch found;
    return std::regex_search(output, found, line) ? static_cast<std::uint16_t>(std::stoi(found[1]))
                                                  : 0;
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
