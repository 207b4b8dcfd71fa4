#pragma once

#include "CloseReason.h"
#include "ConnectionRecord.h"
#include "LogWriter.h"
#include "RefusalTally.h"
#include "SourcePrefix.h"
#include "ThreadShards.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>

// One line per served connection, refusals tallied per source and reason, and a count of every
// way connections ended. Lines go out through a LogWriter, so logging never waits for the log's
// reader. Safe from any thread.
class ServerLog {
public:
    ServerLog(int fd, bool quiet);

    void connectionClosed(const ConnectionRecord& record);
    void refused(const SourcePrefix& source, CloseReason reason);
    // One line per source and reason refused since the last report.
    void reportRefusals();
    void message(std::string text);
    // Once per address, even when quiet: a PROXY header from an address not in --proxy-from is
    // most likely a balancer the operator forgot there.
    void untrustedProxyHeader(const asio::ip::address& from);
    // Reports the refusals not yet reported, then the counts.
    void summary();

private:
    // For the summary; each thread counts its own connections.
    struct Counts {
        std::array<std::atomic<std::size_t>, CloseReasonCount> closedBy{};
        std::atomic<std::size_t> requests{0};
        std::atomic<std::size_t> datagramsSent{0};
    };

    bool quiet;
    RefusalTally refusals;
    ThreadShards<Counts> counts;
    std::mutex mutex;
    // Those reported, up to RefusalTally::MaxSources of them.
    std::set<asio::ip::address> untrustedBalancers;
    // Last: it is destroyed first, writing out what is queued while the counts still exist.
    LogWriter writer;
};
