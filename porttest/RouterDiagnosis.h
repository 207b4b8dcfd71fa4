#pragma once

#include "RouterAnswer.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// What the router's answer means for the UDP ports that failed, in plain words, one log line
// each: whether its internet address is its own, and where each port is forwarded.
QStringList describeRouterAnswer(const RouterAnswer& answer,
                                 const std::vector<std::uint16_t>& failedPorts);

// Whether an internet address a router gives is no public one: in the carriers' shared range
// 100.64.0.0/10, a private range or unspecified (0.0.0.0). False for anything not an address.
bool isBehindAnotherNat(const QString& address);

// What came of a request to forward UDP `port` to `thisComputer`; `until` is when a lease that
// was made ends, `elsewhere` where the router already forwards the port, if it told.
QString describeForward(const ForwardOutcome& outcome, std::uint16_t port,
                        const QString& thisComputer, const QString& until,
                        const std::optional<PortForward>& elsewhere);
