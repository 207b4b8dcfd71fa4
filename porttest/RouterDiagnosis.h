#pragma once

#include "RouterAnswer.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// What the router's answer means for the UDP ports that failed, in plain words, one log line
// each: whether its internet address is its own, where each port is forwarded, and, where a
// forward can help, how to ask for one. `serverSaw` is the address the test server saw the run
// come from, empty when it did not tell.
QStringList describeRouterAnswer(const RouterAnswer& answer,
                                 const std::vector<std::uint16_t>& failedPorts,
                                 const QString& serverSaw = {});

// Whether a forward of UDP `port` on the router that gave `answer` can make the port reachable:
// the router makes forwards, nothing says that another NAT stands in front of it, and the port
// is not forwarded here or to another computer already.
bool forwardCanHelp(const RouterAnswer& answer, const QString& serverSaw, std::uint16_t port);

// Whether an internet address a router gives is no public one: in the carriers' shared range
// 100.64.0.0/10, a private range or unspecified (0.0.0.0). False for anything not an address.
bool isBehindAnotherNat(const QString& address);

// What came of a request to forward UDP `port` to `thisComputer`; `until` is when a lease that
// was made ends, `elsewhere` where the router already forwards the port, if it told, and
// `routerAddress` the internet address the router gave before, if any.
QString describeForward(const ForwardOutcome& outcome, std::uint16_t port,
                        const QString& thisComputer, const QString& until,
                        const std::optional<PortForward>& elsewhere,
                        const QString& routerAddress = {});
