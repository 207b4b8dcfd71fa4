#pragma once

#include "LogOutput.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Writes log lines to a file descriptor from a thread of its own, so a log reader that is slow or
// stuck (a full pipe, a stalled collector, a terminal nobody reads) never holds up the code that
// logs. Lines wait in a bounded queue; when it is full, new lines are dropped and counted.
class LogWriter {
public:
    // At the end, what is still queued gets this long in all, and the last line as long again;
    // what is left then is dropped and counted, so neither a stuck nor a slow reader can keep the
    // process from exiting.
    static constexpr std::chrono::milliseconds FlushLimit{1000};

    LogWriter(int fd, std::size_t capacity);
    // Writes what is still queued, then the last line, each within FlushLimit.
    ~LogWriter();

    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues one line (without its newline); never blocks on the reader.
    void write(std::string line);
    // The last line, made from the count of dropped lines once every line before it is written
    // or given up on, so the count it carries is final. It is written even when the queue is
    // full, so it gets out to a reader that is only slow.
    void writeLast(std::function<std::string(std::size_t dropped)> makeLine);

    // Lines dropped so far: queued while the queue was full, or lost to a write error or to the
    // end's time limit.
    std::size_t dropped() const { return droppedLines; }

private:
    using Clock = std::chrono::steady_clock;

    void drain();
    void writeLastLine(std::unique_lock<std::mutex>& lock);
    bool writeAll(const std::string& bytes);
    void giveUpAfter(Clock::duration limit);

    LogOutput output;
    std::size_t capacity;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue;
    std::function<std::string(std::size_t)> lastLine;
    bool stopping = false;
    // When a write stops waiting for the reader: never while serving.
    std::atomic<Clock::rep> giveUpAt{Clock::time_point::max().time_since_epoch().count()};
    std::atomic<std::size_t> droppedLines{0};
    std::thread thread;
};
