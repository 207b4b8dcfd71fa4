#pragma once

#include "RouterAnswer.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

// Asking the home router on the way to `peer` (the test server's address; empty: the default
// route) over UPnP IGD, and over NAT-PMP where no IGD answers; nothing is sent when no router
// stands in between. Blocks for a few seconds at most (see docs/reliability.md), less once
// `stop` is requested: call it off the GUI thread.
RouterAnswer askRouter(const std::string& peer, const std::vector<std::uint16_t>& udpPorts,
                       const std::stop_token& stop = {});

// Asks the router that gave `answer` to forward UDP `port` to this computer for `leaseSeconds`,
// under `description` where the protocol keeps one. Blocks like askRouter().
ForwardOutcome forwardToThisComputer(const RouterAnswer& answer, std::uint16_t port,
                                     std::uint32_t leaseSeconds, const std::string& description,
                                     const std::stop_token& stop = {});
