#pragma once

#include <string>
#include <vector>

// Runs one of the lab's set-up commands (ip, nft) to its end. Throws std::runtime_error with the
// command line and what it printed when it fails, so a lab that cannot be built says why.
std::string RunLabCommand(const std::vector<std::string>& command, const std::string& input = {});

// The same, but a failure is only reported as false: for removals of what may be gone already.
bool TryLabCommand(const std::vector<std::string>& command);
