#pragma once

#include "ChildProcess.h"

#include <string>
#include <vector>

// Starts `command` (its program found on PATH) with `environment` ("NAME=value" each), its
// standard input /dev/null, its output and errors written to the file at `logPath`. Throws
// std::system_error when it cannot be started.
ChildProcess spawnLogged(const std::vector<std::string>& command,
                         std::vector<std::string> environment, const std::string& logPath);

// This process's own environment, for spawnLogged().
std::vector<std::string> inheritedEnvironment();
