/*
 * Starts port-test as a child with its outputs on pipes or a pseudo-terminal and collects what it
 * writes on a thread of its own while the test goes on. That thread appends to two strings under
 * one mutex and wakes the waiting methods, which search the same strings. Once the streams it
 * reads have ended it sets `ended_`, so waits that can no longer succeed return and finish() can
 * join it, reap the child and hand over the texts. finish() is called once, as it joins the
 * thread; the destructor cleans up after a test that left before it.
 */
#include "PortTestProcess.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace {

constexpr std::chrono::seconds EndLimit{60};

// The read end comes first. Close-on-exec keeps stray copies out of started programs: a write end
// left open elsewhere would keep the reader from seeing the end.
std::array<Descriptor, 2> pipeOrThrow() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    }
    return {Descriptor(ends[0]), Descriptor(ends[1])};
}

// Our end and the program's, of a terminal whose lines it writes as they are.
std::array<Descriptor, 2> terminalOrThrow() {
    int ours = -1;
    int theirs = -1;
    if (::openpty(&ours, &theirs, nullptr, nullptr, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open a terminal");
    }
    ::fcntl(ours, F_SETFD, FD_CLOEXEC);
    ::fcntl(theirs, F_SETFD, FD_CLOEXEC);
    return {Descriptor(ours), Descriptor(theirs)};
}

} // namespace

PortTestProcess::PortTestProcess(const std::vector<std::string>& arguments, Errors errors,
                                 Output outputUse)
    : outputRead_(outputUse == Output::Read) {
    // The program's ends are locals, closed here when the constructor returns, so its own copies
    // alone keep the streams open.
    auto [outputOurs, outputTheirs] = pipeOrThrow();
    // Linux rounds the size up to one page.
    if (!outputRead_) {
        ::fcntl(outputOurs.get(), F_SETPIPE_SZ, 1);
    }
    auto [errorsOurs, errorsTheirs] = errors == Errors::Pipe ? pipeOrThrow() : terminalOrThrow();
    const Descriptor devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    std::vector<std::string> command{PortTestRun::path()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The signals this process ignores or blocks are the program's defaults again.
    program_.emplace(command, ChildProcess::Start{.input = devNull.get(),
                                                  .output = errors == Errors::TerminalWithOutput
                                                                ? errorsTheirs.get()
                                                                : outputTheirs.get(),
                                                  .errors = errorsTheirs.get(),
                                                  .defaultSignals = true});
    // Both are in place before the thread starts, as it reads them without a lock.
    output_ = std::move(outputOurs);
    errors_ = std::move(errorsOurs);
    reader_ = std::thread([this] { readAll(); });
}

PortTestProcess::~PortTestProcess() {
    // Killed before the join: the reader ends only when the program's ends of the streams close.
    if (program_ && program_->running()) {
        program_->signal(SIGKILL);
        program_->wait();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

// Until both outputs end. A terminal's end, once the program has gone, is an error (EIO).
void PortTestProcess::readAll() {
    // A stalled output has descriptor -1, which poll passes over and the loop counts as ended.
    std::array<Descriptor*, 2> ends{outputRead_ ? &output_ : nullptr, &errors_};
    std::array<pollfd, 2> fds{pollfd{outputRead_ ? output_.get() : -1, POLLIN, 0},
                              pollfd{errors_.get(), POLLIN, 0}};
    std::array<std::string*, 2> texts{&outputText_, &errorsText_};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t index = 0; index < fds.size(); ++index) {
            if (fds[index].fd < 0 || fds[index].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t size = ::read(fds[index].fd, chunk, sizeof chunk);
            const std::lock_guard lock(mutex_);
            if (size <= 0) {
                ends[index]->reset();
                fds[index].fd = -1;
            } else {
                texts[index]->append(chunk, static_cast<std::size_t>(size));
            }
            // Waiters search the whole text again, so words split over two chunks are still found.
            wrote_.notify_all();
        }
    }
    const std::lock_guard lock(mutex_);
    ended_ = true;
    wrote_.notify_all();
}

bool PortTestProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    return waitFor(outputText_, text, limit);
}

bool PortTestProcess::waitForErrors(const std::string& text, std::chrono::milliseconds limit) {
    return waitFor(errorsText_, text, limit);
}

// Also wakes at the end of the streams, to fail at once instead of after `limit`; the second
// search tells which of the two it was.
bool PortTestProcess::waitFor(const std::string& written, const std::string& text,
                              std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return wrote_.wait_for(lock, limit, [&] {
        return written.find(text) != std::string::npos || ended_;
    }) && written.find(text) != std::string::npos;
}

// Asks the system how many bytes lie in the pipe and takes none out, so the pipe still fills up.
bool PortTestProcess::waitForStalledOutput(std::chrono::milliseconds limit) {
    const auto started = std::chrono::steady_clock::now();
    int waiting = 0;
    while (::ioctl(output_.get(), FIONREAD, &waiting) == 0 && waiting == 0 &&
           std::chrono::steady_clock::now() - started < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return waiting > 0;
}

void PortTestProcess::signal(int number) {
    program_->signal(number);
}

PortTestRun PortTestProcess::finish() {
    {
        // The lock is given up before the join, as the reader needs it to finish.
        std::unique_lock lock(mutex_);
        if (!wrote_.wait_for(lock, EndLimit, [this] { return ended_; })) {
            program_->signal(SIGKILL);
        }
    }
    reader_.join();
    const ChildProcess::End end = program_->wait();
    output_.reset();
    endSignal_ = end.signal;
    const int code = end.code;
    EXPECT_THAT(errorsText_, ::testing::Not(::testing::HasSubstr("Sanitizer")));
    return {code, outputText_, errorsText_};
}
