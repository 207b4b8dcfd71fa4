#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

// The descriptor log lines go to, written without ever waiting in a write: a reader that takes
// nothing (a full pipe, a terminal nobody reads) must not hold the log's thread, or the stop,
// which waits for that thread. A write takes what the descriptor takes at once.
//
// Setting O_NONBLOCK on the descriptor itself would change its open file description, which the
// process shares with its parent and siblings (a shell's terminal, a pipe into a collector): they
// would see EAGAIN where they expect to wait. So a pipe, FIFO or terminal is opened again through
// /proc/self/fd, non-blocking, as a description of our own; a socket is sent to with
// MSG_DONTWAIT, which asks for the same per call; a regular file has no reader to wait for and is
// written as it is. Where the system refuses the second open (a pipe another user made, no
// /proc), the descriptor itself is written, and a write may then wait for its reader.
class LogOutput {
public:
    explicit LogOutput(int fd);
    ~LogOutput();

    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // Writes as much of `bytes` as the descriptor takes now: the count, 0 when it takes nothing
    // now, nullopt when it cannot be written at all (the reader has gone).
    std::optional<std::size_t> writeSome(std::string_view bytes);
    // After a write that took nothing: waits at most `timeout` for the descriptor to take more.
    void waitForRoom(std::chrono::milliseconds timeout);

private:
    int fd;
    bool ownDescription = false;
    bool socket = false;
    bool saidReady = false;
    bool tookNothingAfterReady = false;
};
