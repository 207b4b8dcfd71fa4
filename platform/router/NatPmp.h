#pragma once

#include "Deadline.h"
#include "OutgoingRoute.h"
#include "RouterAnswer.h"

#include <chrono>
#include <cstdint>
#include <optional>

// The router as a NAT-PMP gateway, through libnatpmp. Each call blocks for at most AnswerLimit
// (or until its deadline): the library's own retries would go on for a minute.
namespace NatPmp {

constexpr std::chrono::milliseconds AnswerLimit{1000};
// A lifetime longer than this is a forward without end: no router keeps a lease of years, and
// the end of one would be told as a date whose two-digit year reads like the past.
constexpr std::uint32_t EndlessBeyondSeconds = 10u * 366 * 24 * 60 * 60;

// Its internet address; nothing when no gateway answered. NAT-PMP cannot list forwards.
std::optional<RouterAnswer> ask(const OutgoingRoute& route, const Deadline& deadline);

// Forwards UDP `port` on the gateway that gave `answer` to this computer, same port.
ForwardOutcome forward(const RouterAnswer& answer, std::uint16_t port, std::uint32_t leaseSeconds,
                       const Deadline& deadline);

} // namespace NatPmp
