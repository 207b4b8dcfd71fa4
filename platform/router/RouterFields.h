#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The fields of a router's answers, read strictly: the whole text or nothing, so "33001junk" is
// no port and "1.2.3.4 " no address.

// 1 to 65535 in decimal digits.
std::optional<std::uint16_t> readPortNumber(std::string_view text);
// An IPv4 address in dotted decimal.
bool isDottedIpv4(std::string_view text);
// An IPv6 address in its text form, without a zone.
bool isIpv6Text(std::string_view text);
// UPnP's boolean: 1/0, true/false, yes/no.
std::optional<bool> readUpnpBoolean(std::string_view text);
