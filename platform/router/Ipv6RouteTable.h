#pragma once

#include <optional>
#include <string>
#include <string_view>

// The IPv6 default router in the kernel's IPv6 routing table (the text of /proc/net/ipv6_route):
// the next hop of the default route that is up, the lowest metric among them, as text; a
// link-local one with "%" and its interface. Nothing when there is none or the text is no such
// table.
std::optional<std::string> ipv6DefaultRouter(std::string_view table);
