/*
 * Turns port arguments into one flat list without repeats. Each argument is split at its first
 * dash, parsePortNumber checks the numbers, and PortSet keeps the order. The first argument that
 * cannot be read throws, so a partial list is never returned.
 */
#include "PortList.h"

#include "PortNumber.h"
#include "UsageError.h"

#include <bitset>
#include <limits>
#include <string_view>
#include <utility>

namespace {

std::uint16_t portOrFail(std::string_view text, const std::string& argument) {
    const auto port = parsePortNumber(text);
    if (!port) {
        throw UsageError("'" + argument +
                         "' is not a UDP port or range: ports are numbers from 1 to 65535, "
                         "ranges FIRST-LAST");
    }
    return *port;
}

// The ports in the order first named, each once, however the arguments overlap.
class PortSet {
public:
    void add(std::uint16_t port) {
        if (!named_.test(port)) {
            named_.set(port);
            ports_.push_back(port);
        }
    }
    std::vector<std::uint16_t> take() { return std::move(ports_); }

private:
    // One flag for every number a port can have; test() and set() check the range.
    std::bitset<std::numeric_limits<std::uint16_t>::max() + 1> named_;
    std::vector<std::uint16_t> ports_;
};

} // namespace

std::vector<std::uint16_t> parsePortList(const std::vector<std::string>& arguments) {
    PortSet ports;
    for (const auto& argument : arguments) {
        const std::string_view text(argument);
        const auto dash = text.find('-');
        if (dash == std::string_view::npos) {
            ports.add(portOrFail(text, argument));
            continue;
        }
        // An empty side fails like any other non-number, so "-5" and "5-" are refused; in "1-2-3"
        // the second part is "2-3", which is refused for its dash.
        const std::uint16_t first = portOrFail(text.substr(0, dash), argument);
        const std::uint16_t last = portOrFail(text.substr(dash + 1), argument);
        if (first > last) {
            throw UsageError("'" + argument + "' is not a range: its first port is above its last");
        }
        // The counter is wider than a port: with a last port of 65535, a 16-bit one would wrap to
        // 0 and the loop would never end.
        for (unsigned port = first; port <= last; ++port) {
            ports.add(static_cast<std::uint16_t>(port));
        }
    }
    return ports.take();
}
