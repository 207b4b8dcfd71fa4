#pragma once

#include "RouterAnswer.h"
#include "RouterPath.h"

#include <cstdint>
#include <optional>

// The router as a NAT-PMP gateway, through libnatpmp. Each call blocks for at most AnswerMs: the
// library's own retries would go on for a minute.
namespace NatPmp {

constexpr int AnswerMs = 2000;

// Its internet address; nothing when no gateway answered. NAT-PMP cannot list forwards.
std::optional<RouterAnswer> ask(const RouterPath& path);

// Forwards UDP `port` on the gateway that gave `answer` to this computer, same port.
ForwardOutcome forward(const RouterAnswer& answer, std::uint16_t port, std::uint32_t leaseSeconds);

} // namespace NatPmp
