/*
 * Counts what connections do and turns the counts into Prometheus text. Each recording call adds
 * to the copy that counts.mine() hands the calling thread, and render() adds the copies up in a
 * Totals and writes that out through an Exposition, family by family. An accepted connection must
 * be followed by exactly one connectionRefused() or connectionClosed(), since each takes one off
 * the open gauge that connectionAccepted() raised. The repeating gauge needs the same pairing of
 * repeatsStarted() with repeatsEnded().
 */
#include "Metrics.h"

#include <algorithm>
#include <charconv>

namespace {

// Enough because no other data is published through these counts: each addition must be whole, but
// the order in which another thread sees them does not matter.
constexpr auto Relaxed = std::memory_order_relaxed;

struct ReasonLabel {
    bool refusal;
    std::string_view label;
};

// How a close reason shows in the metrics: a refusal (the connection was never served) or the
// end of a served connection, and its label value.
constexpr ReasonLabel labelOf(CloseReason reason) {
    // Without a default case, a compiler that warns about unhandled enumerators can point out a
    // reason added without a label. The return after the switch takes values outside the enum.
    switch (reason) {
    case CloseReason::EndOfStream:
        return {false, "end_of_stream"};
    case CloseReason::RequestLimit:
        return {false, "request_limit"};
    case CloseReason::ReadDeadline:
        return {false, "read_deadline"};
    case CloseReason::ReadError:
        return {false, "read_error"};
    case CloseReason::RefusedTotalLimit:
        return {true, "total_limit"};
    case CloseReason::RefusedSourceLimit:
        return {true, "source_limit"};
    case CloseReason::RefusedShareWhileBusy:
        return {true, "share_while_busy"};
    case CloseReason::RefusedRateLimit:
        return {true, "rate_limit"};
    case CloseReason::BadProxyHeader:
        return {true, "bad_proxy_header"};
    case CloseReason::HealthCheck:
        return {false, "health_check"};
    // Counts as an ending, not a refusal, since the connection had been admitted before it was
    // closed.
    case CloseReason::MadeRoom:
        return {false, "made_room"};
    case CloseReason::UntrustedProxyHeader:
        return {true, "untrusted_proxy_header"};
    }
    return {false, "unknown"};
}

constexpr std::string_view Prefix = "port_test_server_";

// `count` / 10^`digits` in decimal, exactly and without trailing zeros: 2500, 3 gives "2.5".
std::string decimal(std::uint64_t count, unsigned digits) {
    std::uint64_t scale = 1;
    for (unsigned i = 0; i < digits; ++i) {
        scale *= 10;
    }
    std::string text = std::to_string(count / scale);
    std::string fraction = std::to_string(count % scale);
    // Restores the leading zeros that to_string leaves out: 25 with 3 digits has the remainder
    // "25", padded to "025", which gives "0.025". `digits` must be at least 1, as a remainder of 0
    // still prints one character and the subtraction would wrap.
    fraction.insert(0, digits - fraction.size(), '0');
    // When the fraction is all zeros, find_last_not_of returns npos, and adding 1 wraps to 0, so
    // everything is erased: 5000 with 3 digits gives "5", without a point.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    if (!fraction.empty()) {
        text += "." + fraction;
    }
    return text;
}

// The shortest text that reads back as `value`: 66.26, 1.8e+19.
std::string shortest(double value) {
    char text[32];
    // The error code goes unchecked because the shortest form of a double takes at most 24
    // characters, which the buffer holds.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Collects the text. family() has to come before the samples of that name, and names are passed
// without Prefix. Labels and values go in unescaped, so callers must pass text that needs no
// escaping.
class Exposition {
public:
    void family(std::string_view name, std::string_view type, std::string_view help) {
        text.append("# HELP ").append(Prefix).append(name).append(" ").append(help).append("\n");
        text.append("# TYPE ").append(Prefix).append(name).append(" ").append(type).append("\n");
    }

    void sample(std::string_view name, std::string_view labels, std::string_view value) {
        text.append(Prefix).append(name);
        if (!labels.empty()) {
            text.append("{").append(labels).append("}");
        }
        text.append(" ").append(value).append("\n");
    }

    void counter(std::string_view name, std::string_view help, std::uint64_t value) {
        family(name, "counter", help);
        sample(name, {}, std::to_string(value));
    }

    std::string text;
};

// Every thread's counts added up.
struct Totals {
    std::uint64_t accepted = 0;
    // Signed because the running sum may dip below zero: copies of -2 and 3 pass through -2 on the
    // way to 1.
    std::int64_t open = 0;
    std::int64_t repeating = 0;
    std::array<std::uint64_t, CloseReasonCount> endedBy{};
    std::uint64_t requests = 0;
    std::uint64_t invalidRequests = 0;
    std::uint64_t datagramsSent = 0;
    std::uint64_t sendErrors = 0;
    std::uint64_t droppedBytes = 0;
    std::uint64_t badProxyHeaders = 0;
    std::uint64_t untrustedProxyHeaders = 0;
    std::array<std::uint64_t, Metrics::DurationBuckets.size() + 1> durations{};
    double durationSeconds = 0;
};

template <typename Value, std::size_t Size>
void addUp(std::array<Value, Size>& sums, const std::array<std::atomic<Value>, Size>& counts) {
    for (std::size_t i = 0; i < Size; ++i) {
        sums[i] += counts[i].load(Relaxed);
    }
}

void renderEndings(Exposition& out, const std::array<std::uint64_t, CloseReasonCount>& endedBy) {
    // Two passes keep the samples of each family together under their own HELP and TYPE lines. A
    // reason that has not occurred is still written, with 0, so its series exists from the first
    // scrape.
    for (const bool refusals : {true, false}) {
        const std::string_view name =
            refusals ? "connections_refused_total" : "connections_closed_total";
        out.family(name, "counter",
                   refusals
                       ? "Connections closed unserved, by the limit or fault that refused them."
                       : "Served connections that have ended, by why they ended.");
        for (std::size_t i = 0; i < CloseReasonCount; ++i) {
            // The cast needs the enumerators to run from 0 to CloseReasonCount - 1 without gaps,
            // so a new reason must raise that count too.
            const auto [refusal, label] = labelOf(static_cast<CloseReason>(i));
            if (refusal == refusals) {
                out.sample(name, "reason=\"" + std::string(label) + "\"",
                           std::to_string(endedBy[i]));
            }
        }
    }
}

template <std::size_t Buckets>
void renderDurations(Exposition& out, const std::array<std::uint64_t, Buckets>& counts,
                     double seconds) {
    out.family("connection_duration_seconds", "histogram",
               "How long served connections stayed open.");
    // Each sample is cumulative, and the count is the +Inf bucket's, so one scrape always agrees
    // with itself even while connections end.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Counts of 3, 2 and then zeros up to a final 1 come out as 3 for le="0.005", 5 from
        // le="0.01" on, and 6 for +Inf.
        cumulative += counts[i];
        // The last count has no entry in DurationBuckets, so its bound must not be looked up
        // there.
        const bool last = i == Metrics::DurationBuckets.size();
        const std::string bound =
            last ? "+Inf"
                 : decimal(static_cast<std::uint64_t>(Metrics::DurationBuckets[i].count()), 3);
        out.sample("connection_duration_seconds_bucket", "le=\"" + bound + "\"",
                   std::to_string(cumulative));
    }
    // Kept in an atomic apart from the buckets, so it can be off from the count by connections
    // that end during the scrape.
    out.sample("connection_duration_seconds_sum", {}, shortest(seconds));
    out.sample("connection_duration_seconds_count", {}, std::to_string(cumulative));
}

} // namespace

void Metrics::connectionAccepted() {
    auto& mine = counts.mine();
    mine.accepted.fetch_add(1, Relaxed);
    mine.open.fetch_add(1, Relaxed);
}

void Metrics::connectionRefused(CloseReason reason) {
    auto& mine = counts.mine();
    mine.endedBy[static_cast<std::size_t>(reason)].fetch_add(1, Relaxed);
    // Counted besides endedBy, because this reason also has a family of its own, as has the next
    // one.
    if (reason == CloseReason::BadProxyHeader) {
        mine.badProxyHeaders.fetch_add(1, Relaxed);
    }
    if (reason == CloseReason::UntrustedProxyHeader) {
        mine.untrustedProxyHeaders.fetch_add(1, Relaxed);
    }
    mine.open.fetch_sub(1, Relaxed);
}

void Metrics::connectionClosed(const ConnectionRecord& record, std::chrono::nanoseconds duration) {
    auto& mine = counts.mine();
    mine.endedBy[static_cast<std::size_t>(record.reason)].fetch_add(1, Relaxed);
    mine.open.fetch_sub(1, Relaxed);
    // A connection's work is added only here, at its end, so requests and datagrams of connections
    // still open do not show yet.
    mine.requests.fetch_add(record.requests, Relaxed);
    mine.invalidRequests.fetch_add(record.invalidPorts, Relaxed);
    mine.datagramsSent.fetch_add(record.datagramsSent, Relaxed);
    mine.sendErrors.fetch_add(record.sendErrors, Relaxed);
    mine.droppedBytes.fetch_add(record.droppedBytes, Relaxed);
    // Finds the first bound not below the duration, as le includes its bound: 7 ms and exactly 10
    // ms both land in index 1. At 90 s no bound fits, and end() gives index 13, the +Inf bucket.
    const auto bucket = std::find_if(DurationBuckets.begin(), DurationBuckets.end(),
                                     [duration](auto bound) { return duration <= bound; });
    mine.durations[static_cast<std::size_t>(bucket - DurationBuckets.begin())].fetch_add(1,
                                                                                         Relaxed);
    // Clamped at zero so the sum never falls, which Prometheus would take for a restart of the
    // counter.
    mine.durationSeconds.fetch_add(
        std::chrono::duration<double>(std::max(duration, std::chrono::nanoseconds{0})).count(),
        Relaxed);
}

void Metrics::repeatsStarted() {
    counts.mine().repeating.fetch_add(1, Relaxed);
}

void Metrics::repeatsEnded() {
    counts.mine().repeating.fetch_sub(1, Relaxed);
}

std::string Metrics::render() const {
    Totals all;
    // The loads are separate, so the result is not a snapshot of one moment: a connection ending
    // meanwhile may show in some families and not yet in others.
    counts.forEach([&all](const Counts& one) {
        all.accepted += one.accepted.load(Relaxed);
        all.open += one.open.load(Relaxed);
        all.repeating += one.repeating.load(Relaxed);
        addUp(all.endedBy, one.endedBy);
        all.requests += one.requests.load(Relaxed);
        all.invalidRequests += one.invalidRequests.load(Relaxed);
        all.datagramsSent += one.datagramsSent.load(Relaxed);
        all.sendErrors += one.sendErrors.load(Relaxed);
        all.droppedBytes += one.droppedBytes.load(Relaxed);
        all.badProxyHeaders += one.badProxyHeaders.load(Relaxed);
        all.untrustedProxyHeaders += one.untrustedProxyHeaders.load(Relaxed);
        addUp(all.durations, one.durations);
        all.durationSeconds += one.durationSeconds.load(Relaxed);
    });
    Exposition out;
    out.counter("connections_accepted_total", "TCP connections accepted, served or refused.",
                all.accepted);
    renderEndings(out, all.endedBy);
    out.family("connections_open", "gauge", "Connections accepted and not yet refused or closed.");
    out.sample("connections_open", {}, std::to_string(all.open));
    out.family("connections_repeating", "gauge",
               "Connections ended with repeated datagrams still due; each holds its slot.");
    out.sample("connections_repeating", {}, std::to_string(all.repeating));
    out.counter("requests_total", "Ping requests read.", all.requests);
    out.counter("invalid_requests_total",
                "Ping requests that named no UDP port (below 1 or above 65535).",
                all.invalidRequests);
    out.counter("datagrams_sent_total", "Ping datagrams sent.", all.datagramsSent);
    out.counter("send_errors_total", "Ping datagrams the system would not send.", all.sendErrors);
    out.counter("dropped_bytes_total", "Bytes of unfinished requests dropped at end of stream.",
                all.droppedBytes);
    out.counter("bad_proxy_headers_total",
                "Connections from a trusted balancer without a valid PROXY header.",
                all.badProxyHeaders);
    out.counter("untrusted_proxy_headers_total",
                "Connections from an address not in --proxy-from that opened with a PROXY header.",
                all.untrustedProxyHeaders);
    renderDurations(out, all.durations, all.durationSeconds);
    for (const auto& renderThem : moreFamilies) {
        // Appended as it stands, so the callback must return whole families, with full metric
        // names and a newline at the end.
        out.text += renderThem();
    }
    return out.text;
}

void Metrics::addFamilies(std::function<std::string()> renderThem) {
    // The vector has no lock and render() walks through it, so adding while a scrape runs would be
    // a data race.
    moreFamilies.push_back(std::move(renderThem));
}
