#pragma once

#include "Ipv4Prefix.h"

#include <vector>

// Refuses a lab whose networks the host already routes (a route or a local address other than the
// default route overlaps one of them): the lab's traffic could then be taken for the host's, or
// reach the host's own network. Throws std::runtime_error naming the route. Reads the routes of
// the calling thread's network namespace.
void RefuseNetworksRoutedOnTheHost(const std::vector<Ipv4Prefix>& networks);
