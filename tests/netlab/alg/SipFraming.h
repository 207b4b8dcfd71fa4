#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Cuts SIP messages out of a TCP stream by their Content-Length, as the kernel's helper does.
// Gives the next whole message and removes it from `stream`; nothing while it is still coming.
std::optional<std::string> nextSipMessage(std::string& stream);

// A header block this long without its end is nothing a helper waits for.
inline constexpr std::size_t MaxSipHead = 64 * 1024;
