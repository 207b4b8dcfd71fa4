#pragma once

#include "SipEchoReply.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// What the SIP echo did, for the metrics: datagrams and stream messages by what became of
// them, TCP connections by admission, tokens handed out. Safe to count from any thread.
class SipEchoCounters {
public:
    enum class Refusal { Limit, Rate };

    void datagram(SipEchoReply::Kind kind) { count(datagrams, kind); }
    void datagramRateLimited() { ++datagramsRateLimited; }
    void answerNotSent() { ++unsent; }
    void message(SipEchoReply::Kind kind) { count(messages, kind); }
    void connectionAccepted() { ++accepted; }
    void connectionRefused(Refusal refusal) { ++refused[static_cast<std::size_t>(refusal)]; }
    void tokenIssued() { ++tokens; }

    // In the Prometheus text exposition format, with the server's other metrics.
    std::string render() const;

private:
    using Counter = std::atomic<std::uint64_t>;
    static constexpr std::size_t Kinds = 6;

    static void count(std::array<Counter, Kinds>& counters, SipEchoReply::Kind kind) {
        counters[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
    }

    std::array<Counter, Kinds> datagrams{};
    std::array<Counter, Kinds> messages{};
    Counter datagramsRateLimited{0};
    Counter unsent{0};
    Counter accepted{0};
    std::array<Counter, 2> refused{};
    Counter tokens{0};
};
