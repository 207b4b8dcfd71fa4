#pragma once

#include "Ipv6Firewall.h"
#include "PcpMessage.h"

#include <optional>

// What a PCP server's answer (nothing: none came) to MAP request `asked` means for the pinhole:
// a refusal by its result code, a mapping opened for at most the lifetime asked (a longer one
// granted is told as asked) to this computer's own address and port, or closed when the request
// asked for no time.
PinholeOutcome pinholeOutcomeOf(const std::optional<Pcp::Answer>& answer,
                                const Pcp::MapRequest& asked);
