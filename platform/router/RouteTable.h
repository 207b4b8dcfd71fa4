#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The gateway the kernel's IPv4 routing table (the text of /proc/net/route) sends `address` to:
// the route with the longest prefix that holds it, the lowest metric among those. Addresses are
// as the table prints them, in network byte order. Nothing when the address is on a link of its
// own, no route holds it, or the text is not such a table.
std::optional<std::uint32_t> gatewayToward(std::string_view table, std::uint32_t address);
