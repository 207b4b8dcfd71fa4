#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

// Ends connections that have been open longer than a limit, however busy they are, from a thread
// of its own. libmicrohttpd bounds only a connection's idle time, so a client that trickles a
// byte now and then would otherwise hold its slot for as long as it likes. A connection is ended
// by shutting its socket down; its owner then sees the end of the stream and closes it.
class ConnectionTimeLimit {
public:
    explicit ConnectionTimeLimit(std::chrono::milliseconds limit);

    ConnectionTimeLimit(const ConnectionTimeLimit&) = delete;
    ConnectionTimeLimit& operator=(const ConnectionTimeLimit&) = delete;

    // A connection on the socket `fd` has started.
    void opened(int fd);
    // It has ended; its owner closes `fd` only after this returns, so the number never names
    // another socket while it is watched.
    void closed(int fd);

private:
    using Clock = std::chrono::steady_clock;

    void watch(std::stop_token stop);

    const std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::map<int, Clock::time_point> endsAt;
    // Last: it stops before the rest goes.
    std::jthread watcher;
};
