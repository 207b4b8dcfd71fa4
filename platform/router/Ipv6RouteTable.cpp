#include "Ipv6RouteTable.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <sstream>

namespace {

constexpr unsigned RouteUp = 0x0001;
constexpr unsigned RouteGateway = 0x0002;
constexpr std::size_t AddressDigits = 32;

std::optional<in6_addr> readAddress(const std::string& hex) {
    if (hex.size() != AddressDigits)
        return std::nullopt;
    in6_addr address{};
    for (std::size_t i = 0; i < sizeof address.s6_addr; ++i) {
        const char* from = hex.data() + 2 * i;
        const auto [end, error] = std::from_chars(from, from + 2, address.s6_addr[i], 16);
        if (error != std::errc() || end != from + 2)
            return std::nullopt;
    }
    return address;
}

std::optional<unsigned> readHex(const std::string& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool isDefault(const std::string& destination, const std::string& length) {
    const auto address = readAddress(destination);
    return address && IN6_IS_ADDR_UNSPECIFIED(&*address) && readHex(length) == 0u;
}

std::string textOf(const in6_addr& address, const std::string& device) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    inet_ntop(AF_INET6, &address, text.data(), text.size());
    return std::string(text.data()) + (IN6_IS_ADDR_LINKLOCAL(&address) ? "%" + device : "");
}

} // namespace

std::optional<std::string> ipv6DefaultRouter(std::string_view table) {
    std::istringstream lines{std::string(table)};
    std::string line;
    std::optional<std::string> best;
    unsigned bestMetric = std::numeric_limits<unsigned>::max();
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string destination, length, source, sourceLength, hop, metric, references, uses, flags,
            device;
        if (!(fields >> destination >> length >> source >> sourceLength >> hop >> metric >>
              references >> uses >> flags >> device) ||
            !isDefault(destination, length))
            continue;
        const auto nextHop = readAddress(hop);
        const auto routeFlags = readHex(flags);
        const auto routeMetric = readHex(metric);
        const unsigned wanted = RouteUp | RouteGateway;
        if (!nextHop || !routeFlags || !routeMetric || (*routeFlags & wanted) != wanted ||
            IN6_IS_ADDR_UNSPECIFIED(&*nextHop) || (best && *routeMetric >= bestMetric))
            continue;
        bestMetric = *routeMetric;
        best = textOf(*nextHop, device);
    }
    return best;
}
