#pragma once

#include "Deadline.h"
#include "PcpMessage.h"

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Pcp {

// A PCP server on the home network answers in milliseconds; RFC 6887's own retries would go on
// for minutes.
constexpr std::chrono::milliseconds AnswerLimit{2000};

using Reader = std::function<std::optional<Answer>(std::span<const std::uint8_t>)>;

// Sends `request` from `source` to the PCP server at `server` (a numeric IPv6 address, "%" and
// the interface after a link-local one), again after each wait (250 ms, doubling), and gives
// the first datagram from it that `read` takes for the answer; nothing when none came by
// `deadline`, the server's port is closed, or `source` is not this computer's.
std::optional<Answer> exchange(const std::string& server, const std::string& source,
                               const std::vector<std::uint8_t>& request, const Reader& read,
                               const Deadline& deadline);

} // namespace Pcp
