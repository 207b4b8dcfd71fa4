#include "ServerLog.h"

ServerLog::ServerLog(std::ostream& out, bool quiet)
    : out(out)
    , quiet(quiet) {}

void ServerLog::connectionClosed(const ConnectionRecord& record) {
    const std::lock_guard lock(mutex);
    ++closedBy[static_cast<std::size_t>(record.reason)];
    requests += record.requests;
    datagramsSent += record.datagramsSent;
    if (quiet) {
        return;
    }
    out << record.peer << " requests=" << record.requests << " invalid=" << record.invalidPorts
        << " datagrams=" << record.datagramsSent << " send-errors=" << record.sendErrors
        << " dropped-bytes=" << record.droppedBytes << " closed: " << describe(record.reason);
    if (!record.detail.empty()) {
        out << " (" << record.detail << ")";
    }
    out << std::endl;
}

void ServerLog::message(std::string_view text) {
    const std::lock_guard lock(mutex);
    out << text << std::endl;
}

void ServerLog::summary() {
    const std::lock_guard lock(mutex);
    if (quiet) {
        return;
    }
    out << "stopped: requests=" << requests << " datagrams=" << datagramsSent;
    for (std::size_t i = 0; i < CloseReasonCount; ++i) {
        out << ", " << describe(static_cast<CloseReason>(i)) << "=" << closedBy[i];
    }
    out << std::endl;
}
