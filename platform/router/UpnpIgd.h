#pragma once

#include "RouterAnswer.h"
#include "RouterPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct UPNPDev;

// The router as a UPnP Internet Gateway Device, through miniupnpc. Each call blocks: discovery
// waits DiscoveryMs in all for answers, each request the library's own socket time limit.
namespace UpnpIgd {

constexpr int DiscoveryMs = 2000;
// miniupnpc searches for the IGD, its two connection services and any root device in turn, each
// for as long as it is given, until one answers.
constexpr int SearchTargets = 4;

// Its internet address and the forward of each UDP port; nothing when no IGD answered.
std::optional<RouterAnswer> ask(const RouterPath& path, const std::vector<std::uint16_t>& ports);
// The same of the first valid IGD among `devices`, as discovery lists them; nothing when none is
// one.
std::optional<RouterAnswer> askAmong(UPNPDev* devices, const std::vector<std::uint16_t>& ports);

// Forwards UDP `port` on the IGD that gave `answer` to answer.localAddress, same port.
ForwardOutcome forward(const RouterAnswer& answer, std::uint16_t port, std::uint32_t leaseSeconds,
                       const std::string& description);

} // namespace UpnpIgd
