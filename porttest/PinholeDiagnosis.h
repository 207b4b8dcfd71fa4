#pragma once

#include "Ipv6Firewall.h"

#include <QString>
#include <QStringList>

// What the router's IPv6 firewall said, in plain words for the log.

// Its answer to the question after a run over IPv6 failed for some ports.
QStringList describeFirewallAnswer(const FirewallAnswer& answer);
// Whether the router that gave `answer` can be asked for a pinhole: it answered, its firewall is
// on and, as far as it told, lets pinholes be opened.
bool pinholeCanHelp(const FirewallAnswer& answer);
// How the request to open a pinhole for UDP `port` ended; `leaseEnd` is when an opened one ends,
// as the user reads times.
QString describePinhole(const PinholeOutcome& outcome, const FirewallAnswer& answer,
                        const QString& leaseEnd);
