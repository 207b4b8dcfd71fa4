/*
 * Feeds connection events to Metrics and checks the Prometheus text that render() gives back. An
 * accepted connection is later refused once, closed once with a record and a duration, or left to
 * make up the open gauge. One test compares the whole text byte for byte; the other two pick
 * single samples from it, for counts raised by several threads at once and for a duration sum
 * beyond 64-bit nanoseconds. Each test has its own Metrics, so its totals start from nothing.
 */
#include "Metrics.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The five counts share a type, so swapped arguments still compile. Callers keep requests equal to
// invalid plus datagrams plus send errors, as in 4 = 1 + 3 + 0 and 2 = 0 + 1 + 1.
ConnectionRecord recordOf(CloseReason reason, std::size_t requests, std::size_t invalid,
                          std::size_t datagrams, std::size_t sendErrors, std::size_t dropped) {
    ConnectionRecord record;
    record.reason = reason;
    record.requests = requests;
    record.invalidPorts = invalid;
    record.datagramsSent = datagrams;
    record.sendErrors = sendErrors;
    record.droppedBytes = dropped;
    return record;
}

// Eight connections: two refused, one without its PROXY header, one with a header from an address
// not trusted, three served and closed, one
// still open. The durations sit on a
// bucket's bound (it belongs to that bucket), just above one, and beyond the last.
TEST(Metrics, RendersKnownCountsExactly) {
    Metrics metrics;
    // Seven here and one further down give the 8 accepted; four refused and three closed leave 8 -
    // 4 - 3 = 1 open.
    for (int i = 0; i < 7; ++i) {
        metrics.connectionAccepted();
    }
    metrics.connectionRefused(CloseReason::RefusedRateLimit);
    metrics.connectionRefused(CloseReason::RefusedSourceLimit);
    // 5 s counts in le="5"; 10 ms + 1 ns just misses le="0.01" and lands in le="0.025"; 61.25 s
    // shows only in +Inf. Buckets are cumulative, so the samples climb from 0 to 3. The sum, 5 +
    // 0.010000001 + 61.25 = 66.260000001, comes out only if the single nanosecond survives both
    // adding and printing.
    metrics.connectionClosed(recordOf(CloseReason::EndOfStream, 4, 1, 3, 0, 2), 5s);
    metrics.connectionClosed(recordOf(CloseReason::ReadDeadline, 2, 0, 1, 1, 0), 10ms + 1ns);
    metrics.connectionClosed(recordOf(CloseReason::RequestLimit, 4, 0, 4, 0, 0), 61s + 250ms);
    metrics.connectionRefused(CloseReason::BadProxyHeader);
    metrics.connectionAccepted();
    metrics.connectionRefused(CloseReason::UntrustedProxyHeader);
    // Two served runs ended with repeats due; the last repeat of one has gone since.
    metrics.repeatsStarted();
    metrics.repeatsStarted();
    metrics.repeatsEnded();

    // Comparing the whole text also pins the order of metrics and labels, the samples still at 0
    // and the final newline. A metric or close reason added to the output needs its lines here.
    // The raw string opens right at the first #, as a line break there would count as text.
    EXPECT_EQ(
        metrics.render(),
        R"(# HELP port_test_server_connections_accepted_total TCP connections accepted, served or refused.
# TYPE port_test_server_connections_accepted_total counter
port_test_server_connections_accepted_total 8
# HELP port_test_server_connections_refused_total Connections closed unserved, by the limit or fault that refused them.
# TYPE port_test_server_connections_refused_total counter
port_test_server_connections_refused_total{reason="total_limit"} 0
port_test_server_connections_refused_total{reason="source_limit"} 1
port_test_server_connections_refused_total{reason="share_while_busy"} 0
port_test_server_connections_refused_total{reason="rate_limit"} 1
port_test_server_connections_refused_total{reason="bad_proxy_header"} 1
port_test_server_connections_refused_total{reason="untrusted_proxy_header"} 1
# HELP port_test_server_connections_closed_total Served connections that have ended, by why they ended.
# TYPE port_test_server_connections_closed_total counter
port_test_server_connections_closed_total{reason="end_of_stream"} 1
port_test_server_connections_closed_total{reason="request_limit"} 1
port_test_server_connections_closed_total{reason="read_deadline"} 1
port_test_server_connections_closed_total{reason="read_error"} 0
port_test_server_connections_closed_total{reason="health_check"} 0
port_test_server_connections_closed_total{reason="made_room"} 0
# HELP port_test_server_connections_open Connections accepted and not yet refused or closed.
# TYPE port_test_server_connections_open gauge
port_test_server_connections_open 1
# HELP port_test_server_connections_repeating Connections ended with repeated datagrams still due; each holds its slot.
# TYPE port_test_server_connections_repeating gauge
port_test_server_connections_repeating 1
# HELP port_test_server_requests_total Ping requests read.
# TYPE port_test_server_requests_total counter
port_test_server_requests_total 10
# HELP port_test_server_invalid_requests_total Ping requests that named no UDP port (below 1 or above 65535).
# TYPE port_test_server_invalid_requests_total counter
port_test_server_invalid_requests_total 1
# HELP port_test_server_datagrams_sent_total Ping datagrams sent.
# TYPE port_test_server_datagrams_sent_total counter
port_test_server_datagrams_sent_total 8
# HELP port_test_server_send_errors_total Ping datagrams the system would not send.
# TYPE port_test_server_send_errors_total counter
port_test_server_send_errors_total 1
# HELP port_test_server_dropped_bytes_total Bytes of unfinished requests dropped at end of stream.
# TYPE port_test_server_dropped_bytes_total counter
port_test_server_dropped_bytes_total 2
# HELP port_test_server_bad_proxy_headers_total Connections from a trusted balancer without a valid PROXY header.
# TYPE port_test_server_bad_proxy_headers_total counter
port_test_server_bad_proxy_headers_total 1
# HELP port_test_server_untrusted_proxy_headers_total Connections from an address not in --proxy-from that opened with a PROXY header.
# TYPE port_test_server_untrusted_proxy_headers_total counter
port_test_server_untrusted_proxy_headers_total 1
# HELP port_test_server_connection_duration_seconds How long served connections stayed open.
# TYPE port_test_server_connection_duration_seconds histogram
port_test_server_connection_duration_seconds_bucket{le="0.005"} 0
port_test_server_connection_duration_seconds_bucket{le="0.01"} 0
port_test_server_connection_duration_seconds_bucket{le="0.025"} 1
port_test_server_connection_duration_seconds_bucket{le="0.05"} 1
port_test_server_connection_duration_seconds_bucket{le="0.1"} 1
port_test_server_connection_duration_seconds_bucket{le="0.25"} 1
port_test_server_connection_duration_seconds_bucket{le="0.5"} 1
port_test_server_connection_duration_seconds_bucket{le="1"} 1
port_test_server_connection_duration_seconds_bucket{le="2.5"} 1
port_test_server_connection_duration_seconds_bucket{le="5"} 2
port_test_server_connection_duration_seconds_bucket{le="10"} 2
port_test_server_connection_duration_seconds_bucket{le="30"} 2
port_test_server_connection_duration_seconds_bucket{le="60"} 2
port_test_server_connection_duration_seconds_bucket{le="+Inf"} 3
port_test_server_connection_duration_seconds_sum 66.260000001
port_test_server_connection_duration_seconds_count 3
)");
}

// Reads one sample, given with its labels if it has any. The newline in front ties the match to
// the start of a line, away from HELP and TYPE lines; the space behind stops a name from matching
// a longer one that begins with it.
int sampleValue(const std::string& text, const std::string& sample) {
    const auto at = text.find("\n" + sample + " ");
    if (at == std::string::npos) {
        throw std::runtime_error("no sample " + sample);
    }
    // The 2 skips the newline and the space around the sample; stoi stops at the end of the line.
    // Only values that fit an int can be read this way.
    return std::stoi(text.substr(at + sample.size() + 2));
}

// Connections end on every worker thread at once; no bump may be lost.
TEST(Metrics, CountsEveryBumpFromManyThreads) {
    constexpr int Threads = 4;
    constexpr int ConnectionsEach = 5000;
    Metrics metrics;
    {
        // The jthreads join where this block ends, so the render after it sees every bump. metrics
        // is declared outside the block and outlives them.
        std::vector<std::jthread> workers;
        for (int t = 0; t < Threads; ++t) {
            workers.emplace_back([&metrics] {
                for (int i = 0; i < ConnectionsEach; ++i) {
                    metrics.connectionAccepted();
                    // Even rounds are refused and odd ones closed, 2500 of each per thread, so
                    // both paths run at the same time and the open gauge has to come back to 0.
                    if (i % 2 == 0) {
                        metrics.connectionRefused(CloseReason::RefusedTotalLimit);
                    } else {
                        metrics.connectionClosed(recordOf(CloseReason::EndOfStream, 2, 0, 2, 0, 1),
                                                 1ms);
                    }
                }
            });
        }
        // Scrapes while the counts move must not disturb them.
        for (int i = 0; i < 20; ++i) {
            EXPECT_FALSE(metrics.render().empty());
        }
    }
    const std::string text = metrics.render();
    // 4 * 5000 = 20000 accepted, half of them closed. Each closed one brings 2 requests and 1
    // dropped byte, so requests come to 20000 and dropped bytes to 10000. 1 ms lies below the
    // first bound, so that bucket holds all 10000.
    constexpr int All = Threads * ConnectionsEach;
    EXPECT_EQ(sampleValue(text, "port_test_server_connections_accepted_total"), All);
    EXPECT_EQ(
        sampleValue(text, R"(port_test_server_connections_refused_total{reason="total_limit"})"),
        All / 2);
    EXPECT_EQ(
        sampleValue(text, R"(port_test_server_connections_closed_total{reason="end_of_stream"})"),
        All / 2);
    EXPECT_EQ(sampleValue(text, "port_test_server_connections_open"), 0);
    EXPECT_EQ(sampleValue(text, "port_test_server_requests_total"), All);
    EXPECT_EQ(sampleValue(text, "port_test_server_dropped_bytes_total"), All / 2);
    EXPECT_EQ(
        sampleValue(text, R"(port_test_server_connection_duration_seconds_bucket{le="0.005"})"),
        All / 2);
    EXPECT_EQ(sampleValue(text, "port_test_server_connection_duration_seconds_count"), All / 2);
}

// A full server (1024 connections at once) for 209 days: the sum of their durations passes 2^64
// nanoseconds, and must still be the sum, in seconds, as Prometheus keeps it.
TEST(Metrics, TheDurationSumOfAFullServerOverMonthsIsStillTheSum) {
    constexpr int Connections = 1024;
    // 209 days are 18,057,600 s; times 1024 that is about 1.849e19 ns, just past 2^64 (about
    // 1.845e19). With 208 days the sum would stay below it and the test would prove nothing about
    // overflow.
    constexpr std::chrono::hours Each{209 * 24};
    Metrics metrics;
    for (int i = 0; i < Connections; ++i) {
        metrics.connectionAccepted();
        metrics.connectionClosed(recordOf(CloseReason::EndOfStream, 1, 0, 1, 0, 0), Each);
    }
    const std::string text = metrics.render();
    const std::string sum = "\nport_test_server_connection_duration_seconds_sum ";
    const auto at = text.find(sum);
    ASSERT_NE(at, std::string::npos);
    // sampleValue cannot serve here, as 18,490,982,400 is too large for a 32-bit int. A nanosecond
    // sum that wrapped at 2^64 would show about 44 million seconds instead.
    EXPECT_DOUBLE_EQ(std::stod(text.substr(at + sum.size())),
                     Connections * std::chrono::duration<double>(Each).count());
}

} // namespace
