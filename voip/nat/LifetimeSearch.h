#pragma once

#include "LifetimeRange.h"
#include "NatCheck.h"

#include <re.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

struct LifetimeSearchSettings {
    sa server;
    // The address to bind; each trial gets a port of its own.
    sa local;
    std::chrono::milliseconds step;
    std::chrono::milliseconds bound;
    std::chrono::milliseconds timeout;
};

struct LifetimeSearchResult {
    // None when no trial of that kind could tell (the server stopped answering).
    std::optional<NatLifetimeRange> oneExchange;
    std::optional<NatLifetimeRange> stream;
};

// How long idle mappings live, both kinds at once: one fresh mapping per idle time of the
// ladder, each made by an exchange with the server (a stream's by a second one more than two
// seconds later, when Linux starts to count it as a stream), then left idle. After its idle time
// another socket asks the server to answer to the mapping's port (RESPONSE-PORT), so the server
// only ever answers a request at once, and the mapping is alive if that answer arrives. A
// control answer to the asking socket tells a lost request from a forgotten mapping.
// `progress` gets the fraction of the search done.
LifetimeSearchResult searchLifetimes(const LifetimeSearchSettings& settings,
                                     const std::atomic<bool>& cancel,
                                     const std::function<void(double)>& progress);

// How long the search takes at most with these settings.
std::chrono::milliseconds lifetimeSearchLength(const LifetimeSearchSettings& settings);
