#pragma once

#include "Deadline.h"
#include "OutgoingRoute.h"
#include "RouterAnswer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

struct UPNPDev;

// The router as a UPnP Internet Gateway Device: discovery through miniupnpc, the description
// and the control actions over bounded HTTP, their XML read by miniupnpc once it is well-formed.
// Only a device whose description and control are on the gateway is asked.
namespace UpnpIgd {

// miniupnpc waits at least a second for answers; its searches (the IGD, its two connection
// services, any root device) all go out first, then it waits that second once for them all (a
// little longer while answers keep coming).
constexpr int DiscoveryMs = 1000;
// Each HTTP exchange with the IGD, and all of them for one question.
constexpr std::chrono::milliseconds ExchangeLimit{2000};
constexpr std::chrono::milliseconds QuestionLimit{3000};
// Distinct descriptions on the gateway tried in one question.
constexpr std::size_t MaxDescriptions = 4;

// Its internet address and the forward of each UDP port; nothing when no IGD answered.
// The IGD's questions end within QuestionLimit after discovery, or once `stop` is requested.
std::optional<RouterAnswer> ask(const OutgoingRoute& route, const std::vector<std::uint16_t>& ports,
                                const std::stop_token& stop);
// The same of the first IGD among `devices` (as discovery lists them) on route.gateway, tried in
// the order they answered; nothing when none is one. Every question ends by `deadline`.
std::optional<RouterAnswer> askAmong(UPNPDev* devices, const OutgoingRoute& route,
                                     const std::vector<std::uint16_t>& ports,
                                     const Deadline& deadline);

// Forwards UDP `port` on the IGD that gave `answer` to answer.localAddress, same port, by
// `deadline`.
ForwardOutcome forward(const RouterAnswer& answer, std::uint16_t port, std::uint32_t leaseSeconds,
                       const std::string& description, const Deadline& deadline);

} // namespace UpnpIgd
