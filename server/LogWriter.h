#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Writes log lines to a file descriptor from a thread of its own, so a log reader that is slow or
// stuck (a full pipe, a stalled collector) never holds up the code that logs. Lines wait in a
// bounded queue; when it is full, new lines are dropped and counted.
class LogWriter {
public:
    // At the end, a reader that takes nothing for this long is given up on, so a stuck log cannot
    // keep the process from exiting.
    static constexpr std::chrono::milliseconds StallLimit{1000};

    LogWriter(int fd, std::size_t capacity);
    // Writes what is still queued, unless the reader stalls for StallLimit.
    ~LogWriter();

    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues one line (without its newline); never blocks on the reader.
    void write(std::string line);
    // Queues the last line, even when the queue is full, so the count of dropped lines it may
    // carry gets out to a reader that is only slow.
    void writeLast(std::string line);

    // Lines dropped so far: queued while the queue was full, or lost to a write error or a stall.
    std::size_t dropped() const { return droppedLines; }

private:
    void enqueue(std::string line, bool evenWhenFull);
    void drain();
    bool writeAll(const std::string& bytes);

    int fd;
    std::size_t capacity;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue;
    bool stopping = false;
    std::atomic<bool> finishing{false};
    std::atomic<std::size_t> droppedLines{0};
    std::thread thread;
};
