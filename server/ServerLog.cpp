/*
 * Turns closed and refused connections into running totals and log lines. The totals sit under one
 * mutex and grow even when quiet, while lines go to a writer with a bounded queue. Refusals are
 * tallied by source and reason until reportRefusals() writes them out; summary() does that once
 * more, then passes the totals to writeLast().
 */
#include "ServerLog.h"

#include <sstream>

namespace {

// Lines that may wait for a slow reader, about a megabyte of them.
constexpr std::size_t QueuedLines = 8192;

} // namespace

ServerLog::ServerLog(int fd, bool quiet)
    : quiet(quiet)
    , writer(fd, QueuedLines) {}

void ServerLog::connectionClosed(const ConnectionRecord& record) {
    {
        // The lock covers the totals alone; the line is built and queued after its release, so
        // threads don't wait for each other's formatting.
        const std::lock_guard lock(mutex);
        ++closedBy[static_cast<std::size_t>(record.reason)];
        requests += record.requests;
        datagramsSent += record.datagramsSent;
    }
    if (quiet) {
        return;
    }
    std::ostringstream line;
    line << record.peer << " requests=" << record.requests << " invalid=" << record.invalidPorts
         << " datagrams=" << record.datagramsSent << " send-errors=" << record.sendErrors
         << " dropped-bytes=" << record.droppedBytes << " closed: " << describe(record.reason);
    if (!record.detail.empty()) {
        line << " (" << record.detail << ")";
    }
    writer.write(line.str());
}

void ServerLog::refused(const SourcePrefix& source, CloseReason reason) {
    {
        const std::lock_guard lock(mutex);
        ++closedBy[static_cast<std::size_t>(reason)];
    }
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

void ServerLog::summary() {
    if (quiet) {
        return;
    }
    // Pending refusals are written first so that they come before the closing line.
    reportRefusals();
    std::ostringstream line;
    {
        const std::lock_guard lock(mutex);
        line << "stopped: requests=" << requests << " datagrams=" << datagramsSent;
        for (std::size_t i = 0; i < CloseReasonCount; ++i) {
            line << ", " << describe(static_cast<CloseReason>(i)) << "=" << closedBy[i];
        }
    }
    line << ", log lines dropped=" << writer.dropped();
    writer.writeLast(line.str());
}
