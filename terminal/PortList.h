#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The UDP ports a command line names: single ports ("5060") and ranges ("10000-10019"), decimal,
// 1 to 65535. Each port is tested once, in the order it was first named. Throws UsageError that
// quotes the argument it cannot read.
std::vector<std::uint16_t> parsePortList(const std::vector<std::string>& arguments);
