/*
 * Reads the routing table text in one pass, keeping the best matching route so far, and gives that
 * route's gateway. Lines that don't parse, such as the column headings, are skipped. Addresses and
 * masks stay in the table's byte order, since masking, comparing and counting bits need no
 * conversion.
 */
#include "RouteTable.h"

#include <bit>
#include <charconv>
#include <vector>

namespace {

// The route flags of <linux/route.h>.
constexpr unsigned RouteUp = 0x1;
constexpr unsigned RouteGateway = 0x2;

struct Route {
    std::uint32_t destination;
    std::uint32_t gateway;
    unsigned flags;
    unsigned metric;
    std::uint32_t mask;
};

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

bool readNumber(std::string_view text, int base, auto& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole word must be used up, so "12x" is refused, as is a number too large for the type.
    return error == std::errc() && end == text.data() + text.size();
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
std::optional<Route> readRoute(std::string_view line) {
    const auto words = fields(line);
    Route route{};
    if (words.size() < 8 || !readNumber(words[1], 16, route.destination) ||
        !readNumber(words[2], 16, route.gateway) || !readNumber(words[3], 16, route.flags) ||
        !readNumber(words[6], 10, route.metric) || !readNumber(words[7], 16, route.mask))
        return std::nullopt;
    return route;
}

} // namespace

std::optional<std::uint32_t> gatewayToward(std::string_view table, std::uint32_t address) {
    std::optional<Route> best;
    while (!table.empty()) {
        const std::size_t end = std::min(table.find('\n'), table.size());
        const auto route = readRoute(table.substr(0, end));
        // Without a final newline, end is already the table's size, and end + 1 would run past it.
        table.remove_prefix(std::min(end + 1, table.size()));
        if (!route || !(route->flags & RouteUp) ||
            (address & route->mask) != (route->destination & route->mask))
            continue;
        // A mask of 24 set bits gives 24; a default route gives 0, which still beats the -1 of no
        // route yet.
        const int length = std::popcount(route->mask);
        const int bestLength = best ? std::popcount(best->mask) : -1;
        if (length > bestLength || (length == bestLength && route->metric < best->metric))
            best = route;
    }
    // Tested on the winner only, so a longer on-link route beats a default route through a
    // gateway.
    if (!best || !(best->flags & RouteGateway))
        return std::nullopt;
    return best->gateway;
}
