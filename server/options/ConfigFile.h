#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A configuration file is read only when it is a regular file of at most this size: a device
// (/dev/zero, /dev/urandom), a FIFO or a directory named by mistake must neither be read for
// ever nor taken for an empty file.
inline constexpr std::size_t MaxConfigFileBytes = 1024 * 1024;

// The whole text of the file at `path`; on failure nullopt, and `why` says what is wrong. A read
// error is a failure, never the end of the file.
std::optional<std::string> readConfigFile(const std::string& path, std::string& why);
