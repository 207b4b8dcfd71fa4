#pragma once

#include "CloseReason.h"
#include "ConnectionRecord.h"
#include "ThreadShards.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the server has done since it started, for a Prometheus scraper. Each call is a few relaxed
// atomic additions to the calling thread's own copy of the counts, safe from any thread and never
// waiting; render() sums the copies while connections go on bumping them.
class Metrics {
public:
    // A TCP connection came in. It counts as open until it is refused or closed.
    void connectionAccepted();
    // It was turned away unserved, for one of the refusal reasons or a PROXY header it should
    // not have sent or should have.
    void connectionRefused(CloseReason reason);
    // It was served and has ended: what it did, why it ended, and how long it was open.
    void connectionClosed(const ConnectionRecord& record, std::chrono::nanoseconds duration);
    // A served connection has ended with repeated datagrams still due, and holds its slot until
    // the last is sent; then it ends for good.
    void repeatsStarted();
    void repeatsEnded();

    // More families, from a part that keeps counts of its own (the SIP echo, the STUN
    // responder), rendered after these in the order added. Added before the metrics are served.
    void addFamilies(std::function<std::string()> renderThem);

    // Every metric in the Prometheus text exposition format.
    std::string render() const;

    static constexpr std::string_view ContentType = "text/plain; version=0.0.4; charset=utf-8";

    // The upper bounds of the connection duration histogram's buckets; the last bucket, +Inf,
    // takes the rest. They span a test run's connection (well under a second) up to the longest
    // read deadlines a server would set.
    static constexpr std::array<std::chrono::milliseconds, 13> DurationBuckets{
        std::chrono::milliseconds{5},     std::chrono::milliseconds{10},
        std::chrono::milliseconds{25},    std::chrono::milliseconds{50},
        std::chrono::milliseconds{100},   std::chrono::milliseconds{250},
        std::chrono::milliseconds{500},   std::chrono::milliseconds{1000},
        std::chrono::milliseconds{2500},  std::chrono::milliseconds{5000},
        std::chrono::milliseconds{10000}, std::chrono::milliseconds{30000},
        std::chrono::milliseconds{60000},
    };

private:
    using Counter = std::atomic<std::uint64_t>;

    struct Counts {
        Counter accepted{0};
        // Gauges: one thread's copy may go below zero, their sum cannot.
        std::atomic<std::int64_t> open{0};
        std::atomic<std::int64_t> repeating{0};
        std::array<Counter, CloseReasonCount> endedBy{};
        Counter requests{0};
        Counter invalidRequests{0};
        Counter datagramsSent{0};
        Counter sendErrors{0};
        Counter droppedBytes{0};
        Counter badProxyHeaders{0};
        Counter untrustedProxyHeaders{0};
        // Per bucket, not cumulative; the last one is +Inf.
        std::array<Counter, DurationBuckets.size() + 1> durations{};
        // In seconds, as Prometheus keeps a sum: whole nanoseconds would wrap after 2^64 of them,
        // 208 days of a full server.
        std::atomic<double> durationSeconds{0};
    };

    ThreadShards<Counts> counts;
    std::vector<std::function<std::string()>> moreFamilies;
};
