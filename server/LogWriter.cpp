#include "LogWriter.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// While serving, the writer wakes this often to see whether it is asked to finish.
constexpr std::chrono::milliseconds PollSlice{100};

} // namespace

LogWriter::LogWriter(int fd, std::size_t capacity)
    : fd(fd)
    , capacity(capacity)
    , thread([this] { drain(); }) {}

LogWriter::~LogWriter() {
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    finishing = true;
    wake.notify_one();
    thread.join();
}

void LogWriter::write(std::string line) {
    enqueue(std::move(line), false);
}

void LogWriter::writeLast(std::string line) {
    enqueue(std::move(line), true);
}

void LogWriter::enqueue(std::string line, bool evenWhenFull) {
    {
        const std::lock_guard lock(mutex);
        if (queue.size() >= capacity && !evenWhenFull) {
            ++droppedLines;
            return;
        }
        line += '\n';
        queue.push_back(std::move(line));
    }
    wake.notify_one();
}

void LogWriter::drain() {
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty()) {
            return; // stopping, and everything is written
        }
        // Writes of at most PIPE_BUF bytes stay whole lines on a pipe shared with other writers.
        std::string chunk;
        std::size_t lines = 0;
        while (!queue.empty() && (lines == 0 || chunk.size() + queue.front().size() <= PIPE_BUF)) {
            chunk += queue.front();
            queue.pop_front();
            ++lines;
        }
        lock.unlock();
        const bool written = writeAll(chunk);
        lock.lock();
        if (!written) {
            // The reader is gone or stuck at the end: what is left cannot be written either.
            droppedLines += lines + (finishing ? std::exchange(queue, {}).size() : 0);
        }
    }
}

bool LogWriter::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    auto stalledSince = std::chrono::steady_clock::now();
    while (done < bytes.size()) {
        pollfd ready{fd, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(PollSlice.count()));
        if (polled < 0 && errno != EINTR) {
            return false;
        }
        if (polled > 0) {
            const ssize_t size = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (size > 0) {
                done += static_cast<std::size_t>(size);
                stalledSince = std::chrono::steady_clock::now();
                continue;
            }
            if (size < 0 && errno != EINTR && errno != EAGAIN) {
                return false;
            }
        }
        if (finishing && std::chrono::steady_clock::now() - stalledSince >= StallLimit) {
            return false;
        }
    }
    return true;
}
