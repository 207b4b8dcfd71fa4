#include "LogWriter.h"
#include "ServerLog.h"

#include "Descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A pipe whose read end the test reads only when it chooses to, one page large so that a few
// dozen lines fill it.
class LogPipe {
public:
    LogPipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
        EXPECT_GT(::fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096), 0);
    }

    int writer() const { return writeEnd.get(); }
    int reader() const { return readEnd.get(); }
    // Fills the pipe to the brim with lines "j", as a reader that stopped reading long ago left it.
    void fillUp() const {
        const std::string path = "/proc/self/fd/" + std::to_string(writeEnd.get());
        const Descriptor filler(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(filler.get(), 0);
        while (::write(filler.get(), "j\n", 2) == 2) {
        }
    }
    void closeWriteEnd() { writeEnd.reset(); }

    // Everything written until every writer has closed its end.
    std::vector<std::string> readAllLines() const {
        std::string text;
        char chunk[4096];
        ssize_t size = 0;
        while ((size = ::read(readEnd.get(), chunk, sizeof chunk)) > 0) {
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
    Descriptor readEnd;
    Descriptor writeEnd;
};

// A reader that comes back as the log ends: what was queued or on its way gets out then.
template <typename Log>
std::vector<std::string> readOnceItEnds(LogPipe& pipe, std::optional<Log>& log) {
    std::vector<std::string> read;
    std::jthread reader([&] { read = pipe.readAllLines(); });
    log.reset();
    pipe.closeWriteEnd();
    reader.join();
    return read;
}

// The count of dropped lines that the summary, the last line read, carries.
std::optional<std::size_t> droppedPerSummary(const std::vector<std::string>& read) {
    const std::string counted = "log lines dropped=";
    const auto at = read.empty() ? std::string::npos : read.back().find(counted);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::stoul(read.back().substr(at + counted.size()));
}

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
    // Now the reader comes back.
    const auto read = readOnceItEnds(pipe, writer);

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

// The queue's bound, as the reader of a stuck log meets it: once it reads again, it gets the line
// that was on its way and at most the queue's capacity after it; every other line was dropped at
// once and counted.
TEST(LogWriter, AStuckReaderIsOwedNoMoreThanTheQueueHolds) {
    constexpr std::size_t Queue = 8;
    constexpr std::size_t Lines = 3 * Queue;
    // Longer than half of PIPE_BUF, so every write carries exactly one line.
    const auto longLine = [](std::size_t i) { return lineNumber(i) + std::string(3000, 'y'); };
    LogPipe pipe;
    pipe.fillUp();
    std::optional<LogWriter> writer(std::in_place, pipe.writer(), Queue);
    writer->write(longLine(0));
    // Time for the writer to take the first line on its way, where it waits for room.
    std::this_thread::sleep_for(100ms);
    for (std::size_t i = 1; i < Lines; ++i) {
        writer->write(longLine(i));
    }
    const std::size_t dropped = writer->dropped();
    auto read = readOnceItEnds(pipe, writer);
    std::erase(read, "j");
    EXPECT_LE(read.size(), Queue + 1) << "more lines waited than the queue holds";
    EXPECT_GE(read.size(), Queue) << "lines the queue had room for were lost";
    EXPECT_EQ(read.size() + dropped, Lines);
}

// A line longer than a pipe's atomic write may go out in pieces of any size, down to a single
// byte; each piece is written once, so the line arrives whole.
TEST(LogWriter, ALongLineWrittenInPiecesArrivesWhole) {
    LogPipe pipe;
    // One page less one byte, in the pipe's only page.
    const std::string before(PIPE_BUF - 2, 'j');
    ASSERT_EQ(::write(pipe.writer(), (before + "\n").data(), PIPE_BUF - 1), PIPE_BUF - 1);
    // With its newline a page and one byte: the pipe takes the odd byte into its last page at
    // once, and the page's worth after it once the reader has read.
    const std::string longLine = lineNumber(0) + std::string(PIPE_BUF - lineNumber(0).size(), 'y');
    std::optional<LogWriter> writer(std::in_place, pipe.writer(), 8);
    writer->write(longLine);
    // Time for the writer to put the first byte into the page and wait for room.
    std::this_thread::sleep_for(100ms);
    const auto read = readOnceItEnds(pipe, writer);
    EXPECT_EQ(read, (std::vector<std::string>{before, longLine}));
}

// A log that takes nothing must not cost the writer a core: it waits for room, it does not spin.
TEST(LogWriter, AStuckReaderCostsTheWriterNoProcessorTime) {
    // The writer wakes every 100 ms to look; the test's own threads sleep meanwhile.
    constexpr auto Watched = 1000ms;
    constexpr auto MostProcessorTime = 200ms;
    LogPipe pipe;
    pipe.fillUp();
    LogWriter writer(pipe.writer(), 8);
    writer.write(lineNumber(0));
    // Waking far more often than it looks whether to finish is polling, even where each wake is
    // cheap.
    constexpr long MostWakes = 3 * (Watched / 100ms);
    const auto usage = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage;
    };
    const auto used = [](const rusage& usage) {
        return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    const auto before = usage();
    std::this_thread::sleep_for(Watched);
    const auto after = usage();
    EXPECT_LT(used(after) - used(before), MostProcessorTime)
        << "the writer spins while the log is stuck";
    EXPECT_LE(after.ru_nvcsw - before.ru_nvcsw, MostWakes)
        << "the writer polls the stuck log instead of waiting for room";
    // The reader never comes back: the writer gives up at its flush limit as it ends.
}

// A reader that takes a little now and then, steadily: the end still comes within the flush
// limit and the summary's as long again, and the summary counts what was left unwritten.
TEST(ServerLog, ASlowReaderGetsTheSummaryInBoundedTimeAndItCountsWhatWasLeft) {
    constexpr std::size_t Lines = 12000; // more than the log's queue holds
    // The writer's two limits; the rest is the time a loaded machine takes to switch threads.
    constexpr auto EndBound = 2 * LogWriter::FlushLimit + 1000ms;
    LogPipe pipe;
    std::vector<std::string> read;
    std::atomic<bool> hurry{false};
    std::jthread reader([&] {
        std::string text;
        char chunk[4096];
        ssize_t size = 0;
        while ((size = ::read(pipe.reader(), chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<std::size_t>(size));
            if (!hurry) {
                std::this_thread::sleep_for(200ms);
            }
        }
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            read.push_back(line);
        }
    });
    std::optional<ServerLog> log(std::in_place, pipe.writer(), false);
    for (std::size_t i = 0; i < Lines; ++i) {
        log->message(lineNumber(i));
    }
    log->summary();
    const auto start = std::chrono::steady_clock::now();
    std::jthread watchdog([&](std::stop_token stop) {
        // Past the bound, the reader reads at full speed, so a writer that waits for every line
        // fails this test instead of holding it for minutes.
        const auto until = start + EndBound;
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        hurry = true;
    });
    log.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    watchdog.request_stop();
    pipe.closeWriteEnd();
    reader.join();

    EXPECT_LT(took, EndBound) << "the end waited for the slow reader";
    const auto dropped = droppedPerSummary(read);
    ASSERT_TRUE(dropped) << "no summary last";
    EXPECT_EQ(read.size() - 1 + *dropped, Lines) << "lines left unwritten were not counted";
}

TEST(ServerLog, TheSummaryCountsTheLinesDroppedWhileTheReaderWasStuck) {
    constexpr std::size_t Lines = 20000; // more than the log's queue holds
    LogPipe pipe;
    std::optional<ServerLog> log(std::in_place, pipe.writer(), false);
    for (std::size_t i = 0; i < Lines; ++i) {
        log->message(lineNumber(i));
    }
    log->summary();
    const auto read = readOnceItEnds(pipe, log);

    const auto dropped = droppedPerSummary(read);
    ASSERT_TRUE(dropped) << "no summary last";
    EXPECT_GT(*dropped, 0u);
    EXPECT_EQ(read.size() - 1 + *dropped, Lines) << read.back();
}

} // namespace
