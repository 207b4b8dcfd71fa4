#pragma once

#include <re.h>

#include <string>

// "198.51.100.1" / "2001:db8::1".
std::string hostText(const sa& address);
// "198.51.100.1:5060" / "[2001:db8::1]:5060".
std::string endpointText(const sa& address);
