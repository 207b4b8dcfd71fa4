#include "UdpSocketState.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The number after the colon of a "0100007F:A6B1" address or a "tx_queue:rx_queue" pair.
std::uint64_t afterColon(const std::string& field) {
    const std::size_t colon = field.find(':');
    return colon == std::string::npos ? 0 : std::stoull(field.substr(colon + 1), nullptr, 16);
}

} // namespace

std::optional<UdpSocketState> udpSocketState(std::uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the column names
    std::optional<UdpSocketState> state;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, socketState, queues, field;
        fields >> slot >> local >> remote >> socketState >> queues;
        if (afterColon(local) != port)
            continue;
        std::string last; // the drops column ends the line
        while (fields >> field)
            last = field;
        state = state.value_or(UdpSocketState{});
        state->queuedBytes += afterColon(queues);
        state->drops += std::stoull(last);
    }
    return state;
}
