/*
 * Turns the ends and refusals of connections into counters and log lines. The counters are bumped
 * even when quiet, on the calling thread's own shard, and summed for the closing line. Served
 * connections are written as they end, while refusals gather in the tally until a report drains
 * it. The closing summary belongs after the work it counts, since connections ending later are
 * missing from its totals.
 */
#include "ServerLog.h"

namespace {

// "192.0.2.7:51234", "[2001:db8::7]:51234": as the stream operator writes it, without a stream.
std::string describe(const asio::ip::tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// Lines that may wait for a slow reader, about a megabyte of them.
constexpr std::size_t QueuedLines = 8192;

constexpr auto Relaxed = std::memory_order_relaxed;

} // namespace

ServerLog::ServerLog(int fd, bool quiet)
    : quiet(quiet)
    , writer(fd, QueuedLines) {}

void ServerLog::connectionClosed(const ConnectionRecord& record) {
    // Threads past the sixteenth share a shard, so even a thread's own counts need atomic adds.
    // Relaxed order is enough, as no other data is published through them.
    auto& mine = counts.mine();
    mine.closedBy[static_cast<std::size_t>(record.reason)].fetch_add(1, Relaxed);
    mine.requests.fetch_add(record.requests, Relaxed);
    mine.datagramsSent.fetch_add(record.datagramsSent, Relaxed);
    // Health checks come every few seconds from every balancer: counted, not logged alone.
    // Nor the connections of a balancer missing from --proxy-from: it is reported once instead.
    if (quiet || record.reason == CloseReason::HealthCheck ||
        record.reason == CloseReason::UntrustedProxyHeader) {
        return;
    }
    std::string line = describe(record.peer);
    if (record.balancer) {
        line += " via " + describe(*record.balancer);
    }
    line += " requests=" + std::to_string(record.requests);
    line += " invalid=" + std::to_string(record.invalidPorts);
    line += " datagrams=" + std::to_string(record.datagramsSent);
    line += " send-errors=" + std::to_string(record.sendErrors);
    line += " dropped-bytes=" + std::to_string(record.droppedBytes);
    line += " closed: ";
    line += describe(record.reason);
    if (!record.detail.empty()) {
        line += " (" + record.detail + ")";
    }
    writer.write(std::move(line));
}

void ServerLog::refused(const SourcePrefix& source, CloseReason reason) {
    counts.mine().closedBy[static_cast<std::size_t>(reason)].fetch_add(1, Relaxed);
    if (!quiet) {
        refusals.count(source, reason);
    }
}

void ServerLog::reportRefusals() {
    for (auto& line : refusals.takeLines()) {
        writer.write(std::move(line));
    }
}

void ServerLog::message(std::string text) {
    writer.write(std::move(text));
}

void ServerLog::untrustedProxyHeader(const asio::ip::address& from) {
    {
        const std::lock_guard lock(mutex);
        // The size is tested first, so once the set is full no address is added or reported and
        // memory stays bounded. Below that, insert() gives false in second for an address already
        // there.
        if (untrustedBalancers.size() == RefusalTally::MaxSources ||
            !untrustedBalancers.insert(from).second) {
            return;
        }
    }
    // Written after the lock's scope has ended, so the mutex guards just the set and is not held
    // while the line is built.
    writer.write("PROXY header from " + from.to_string() +
                 ", which is not in --proxy-from: its connections that open with one are refused "
                 "unserved; is it a balancer missing from --proxy-from?");
}

void ServerLog::summary() {
    if (quiet) {
        return;
    }
    // Goes before the closing line, so that refusals counted since the last report still get their
    // own lines.
    reportRefusals();
    std::size_t requests = 0;
    std::size_t datagramsSent = 0;
    std::array<std::size_t, CloseReasonCount> closedBy{};
    counts.forEach([&](const Counts& one) {
        requests += one.requests.load(Relaxed);
        datagramsSent += one.datagramsSent.load(Relaxed);
        for (std::size_t i = 0; i < CloseReasonCount; ++i) {
            closedBy[i] += one.closedBy[i].load(Relaxed);
        }
    });
    std::string line = "stopped: requests=" + std::to_string(requests) +
                       " datagrams=" + std::to_string(datagramsSent);
    for (std::size_t i = 0; i < CloseReasonCount; ++i) {
        line += ", ";
        line += describe(static_cast<CloseReason>(i));
        line += "=" + std::to_string(closedBy[i]);
    }
    // The line is finished in a callback because the number of dropped lines is the writer's to
    // give.
    writer.writeLast([line = std::move(line)](std::size_t dropped) {
        return line + ", log lines dropped=" + std::to_string(dropped);
    });
}
