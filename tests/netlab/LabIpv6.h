#pragma once

#include <string>

// Whether an IPv6 address or network ("2001:db8:1::10/64") lies in the documentation prefix
// 2001:db8::/32, the only IPv6 the lab may use: it is routed nowhere.
bool isLabIpv6(const std::string& text);

// Whether a lab address or network is IPv6, as its colons tell.
bool isIpv6Text(const std::string& text);
