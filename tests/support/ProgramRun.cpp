#include "ProgramRun.h"

#include "ChildProcess.h"
#include "Descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace {

std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Both ends close on exec; the child gets its end as one of its standard streams.
std::array<Descriptor, 2> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw lastError("cannot make a pipe");
    }
    return {Descriptor(ends[0]), Descriptor(ends[1])};
}

// Reads what is there into `text`; at the end of the output, closes it.
void drain(Descriptor& fd, std::string& text) {
    char chunk[4096];
    const ssize_t size = ::read(fd.get(), chunk, sizeof chunk);
    if (size <= 0) {
        fd.reset();
    } else {
        text.append(chunk, static_cast<std::size_t>(size));
    }
}

// Writes `input` and reads both outputs until the child has closed them (true) or the time is
// up (false).
bool exchange(Descriptor in, Descriptor out, Descriptor err, const std::string& input,
              ProgramRun& result, std::chrono::steady_clock::time_point deadline) {
    std::size_t written = 0;
    if (input.empty()) {
        in.reset();
    }
    while (out || err) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::array<pollfd, 3> fds{pollfd{in.get(), POLLOUT, 0}, pollfd{out.get(), POLLIN, 0},
                                  pollfd{err.get(), POLLIN, 0}};
        if (left.count() <= 0 ||
            ::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) {
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t size = ::write(in.get(), input.data() + written, input.size() - written);
            written += size > 0 ? static_cast<std::size_t>(size) : 0;
            if (size <= 0 || written == input.size()) {
                in.reset();
            }
        }
        if (fds[1].revents != 0) {
            drain(out, result.output);
        }
        if (fds[2].revents != 0) {
            drain(err, result.errors);
        }
    }
    return !out && !err;
}

} // namespace

ProgramRun ProgramRun::run(const std::vector<std::string>& command, const std::string& input,
                           std::chrono::milliseconds timeout) {
    return run(command, input, timeout, true);
}

ProgramRun ProgramRun::runWithoutReader(const std::vector<std::string>& command,
                                        std::chrono::milliseconds timeout) {
    return run(command, {}, timeout, false);
}

ProgramRun ProgramRun::run(const std::vector<std::string>& command, const std::string& input,
                           std::chrono::milliseconds timeout, bool outputRead) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto [inRead, inWrite] = makePipe();
    auto [outRead, outWrite] = makePipe();
    auto [errRead, errWrite] = makePipe();
    // A program that stops reading its input must not end this process by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    ChildProcess program(command, {.input = inRead.get(),
                                   .output = outWrite.get(),
                                   .errors = errWrite.get(),
                                   .defaultSignals = true});
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    if (!outputRead) {
        outRead.reset();
    }
    ProgramRun result{-1, {}, {}};
    // A program that has closed its outputs is ending; one that has not by the deadline is
    // stopped.
    if (!exchange(std::move(inWrite), std::move(outRead), std::move(errRead), input, result,
                  deadline)) {
        program.signal(SIGKILL);
        result.errors += "\n(killed after " + std::to_string(timeout.count()) + " ms)";
    }
    result.exitCode = program.wait().code;
    return result;
}
