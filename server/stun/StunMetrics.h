#pragma once

#include "StunAnswer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// What the STUN responder has done, for the metrics endpoint: relaxed counters, safe from any
// thread. The bytes in and out show that it sends no more than it receives.
class StunMetrics {
public:
    void received(std::size_t bytes);
    void limited();
    void silent(StunSilence why);
    void answered(std::size_t bytes);
    void sendFailed();

    // Its families in the Prometheus text exposition format.
    std::string render() const;

private:
    using Counter = std::atomic<std::uint64_t>;
    Counter requests{0};
    Counter bytesIn{0};
    Counter answers{0};
    Counter bytesOut{0};
    Counter rateLimited{0};
    Counter sendErrors{0};
    std::array<Counter, 3> silences{};
};
