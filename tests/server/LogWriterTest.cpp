#include "LogWriter.h"
#include "ServerLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pipe whose read end the test reads only when it chooses to, one page large so that a few
// dozen lines fill it.
class LogPipe {
public:
    LogPipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readEnd = fds[0];
        writeEnd = fds[1];
        EXPECT_GT(::fcntl(writeEnd, F_SETPIPE_SZ, 4096), 0);
    }
    ~LogPipe() {
        closeWriteEnd();
        ::close(readEnd);
    }

    int writer() const { return writeEnd; }
    void closeWriteEnd() {
        if (writeEnd >= 0) {
            ::close(writeEnd);
            writeEnd = -1;
        }
    }

    // Everything written until every writer has closed its end.
    std::vector<std::string> readAllLines() const {
        std::string text;
        char chunk[4096];
        ssize_t size = 0;
        while ((size = ::read(readEnd, chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<std::size_t>(size));
        }
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    int readEnd = -1;
    int writeEnd = -1;
};

std::string lineNumber(std::size_t i) {
    return "line " + std::to_string(i) + " " + std::string(80, 'x');
}

TEST(LogWriter, AReaderThatKeepsUpGetsEveryLineWholeAndInOrder) {
    constexpr std::size_t Lines = 5000;
    LogPipe pipe;
    std::vector<std::string> read;
    std::jthread reader([&] { read = pipe.readAllLines(); });
    {
        LogWriter writer(pipe.writer(), Lines);
        for (std::size_t i = 0; i < Lines; ++i) {
            writer.write(lineNumber(i));
        }
    } // the writer writes out its queue as it ends
    pipe.closeWriteEnd();
    reader.join();
    ASSERT_EQ(read.size(), Lines);
    for (std::size_t i = 0; i < Lines; ++i) {
        ASSERT_EQ(read[i], lineNumber(i));
    }
}

TEST(LogWriter, WhileTheReaderIsStuckLinesBeyondTheQueueAreDroppedAndCountedNotWaitedFor) {
    constexpr std::size_t Lines = 2000;
    constexpr std::size_t Queue = 8;
    LogPipe pipe;
    std::optional<LogWriter> writer(std::in_place, pipe.writer(), Queue);
    // Nobody reads: the pipe fills after a few dozen lines, and writing goes on regardless.
    for (std::size_t i = 0; i < Lines; ++i) {
        writer->write(lineNumber(i));
    }
    const std::size_t dropped = writer->dropped();
    // Now the reader comes back: what was queued or on its way gets out as the writer ends.
    std::vector<std::string> read;
    std::jthread reader([&] { read = pipe.readAllLines(); });
    writer.reset();
    pipe.closeWriteEnd();
    reader.join();

    EXPECT_GT(dropped, 0u) << "the stuck reader never filled the queue: the test proves nothing";
    EXPECT_EQ(read.size() + dropped, Lines) << "lines lost without being counted";
    std::size_t next = 0;
    for (const auto& line : read) {
        // Whole lines, in order, with the dropped ones left out.
        while (next < Lines && line != lineNumber(next)) {
            ++next;
        }
        ASSERT_LT(next, Lines) << "a line out of order or broken: " << line;
    }
}

TEST(ServerLog, TheSummaryCountsTheLinesDroppedWhileTheReaderWasStuck) {
    constexpr std::size_t Lines = 20000; // more than the log's queue holds
    LogPipe pipe;
    std::optional<ServerLog> log(std::in_place, pipe.writer(), false);
    for (std::size_t i = 0; i < Lines; ++i) {
        log->message(lineNumber(i));
    }
    log->summary();
    std::vector<std::string> read;
    std::jthread reader([&] { read = pipe.readAllLines(); });
    log.reset();
    pipe.closeWriteEnd();
    reader.join();

    ASSERT_FALSE(read.empty());
    const std::string& summary = read.back();
    const std::string counted = "log lines dropped=";
    const auto at = summary.find(counted);
    ASSERT_NE(at, std::string::npos) << summary;
    const std::size_t dropped = std::stoul(summary.substr(at + counted.size()));
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(read.size() - 1 + dropped, Lines) << summary;
}

} // namespace
