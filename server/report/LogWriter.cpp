#include "LogWriter.h"

#include <limits.h>

#include <utility>

namespace {

// While serving, the writer looks this often whether it is asked to finish.
constexpr std::chrono::milliseconds PollSlice{100};

} // namespace

LogWriter::LogWriter(int fd, std::size_t capacity)
    : output(fd)
    , capacity(capacity)
    , thread([this] { drain(); }) {}

LogWriter::~LogWriter() {
    giveUpAfter(FlushLimit);
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void LogWriter::write(std::string line) {
    {
        const std::lock_guard lock(mutex);
        if (queue.size() >= capacity) {
            ++droppedLines;
            return;
        }
        line += '\n';
        queue.push_back(std::move(line));
    }
    wake.notify_one();
}

void LogWriter::writeLast(std::function<std::string(std::size_t dropped)> makeLine) {
    {
        const std::lock_guard lock(mutex);
        lastLine = std::move(makeLine);
    }
    wake.notify_one();
}

void LogWriter::drain() {
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return stopping || !queue.empty() || lastLine; });
        if (queue.empty()) {
            if (lastLine) {
                writeLastLine(lock);
                continue;
            }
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
            // The reader is gone, or the end's time is up and the rest cannot be written either.
            const bool timeIsUp = Clock::now().time_since_epoch().count() >= giveUpAt;
            droppedLines += lines + (timeIsUp ? std::exchange(queue, {}).size() : 0);
        }
    }
}

void LogWriter::writeLastLine(std::unique_lock<std::mutex>& lock) {
    std::string line = std::exchange(lastLine, {})(droppedLines) + '\n';
    lock.unlock();
    // Its own time, even when the lines before it used all of theirs.
    giveUpAfter(FlushLimit);
    writeAll(line);
    lock.lock();
}

bool LogWriter::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto taken = output.writeSome(std::string_view(bytes).substr(done));
        if (!taken) {
            return false;
        }
        if (*taken > 0) {
            done += *taken;
            continue;
        }
        if (Clock::now().time_since_epoch().count() >= giveUpAt) {
            return false;
        }
        output.waitForRoom(PollSlice);
    }
    return true;
}

void LogWriter::giveUpAfter(Clock::duration limit) {
    giveUpAt = (Clock::now() + limit).time_since_epoch().count();
}
