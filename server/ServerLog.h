#pragma once

#include "CloseReason.h"
#include "ConnectionRecord.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string_view>

// One line per connection, and a count of every way connections ended. Safe from any thread.
class ServerLog {
public:
    ServerLog(std::ostream& out, bool quiet);

    void connectionClosed(const ConnectionRecord& record);
    void message(std::string_view text);
    void summary();

private:
    std::ostream& out;
    bool quiet;
    std::mutex mutex;
    std::array<std::size_t, CloseReasonCount> closedBy{};
    std::size_t requests = 0;
    std::size_t datagramsSent = 0;
};
