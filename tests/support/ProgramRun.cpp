/*
 * Runs a child process with its standard streams on pipes and gathers what it prints until it
 * closes its outputs or a deadline passes. Both public calls lead to the private run, which makes
 * the pipes, spawns the child, closes the child's ends here, lets exchange move the data and reaps
 * the child for its exit code. A descriptor of -1 stands for a closed pipe throughout, and poll
 * passes over it. Running a program leaves SIGPIPE ignored in this whole process.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

extern char** environ;

namespace {

std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Both ends close on exec; the child gets its end through the spawn's dup2.
std::array<int, 2> makePipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw lastError("cannot make a pipe");
    }
    return ends;
}

pid_t spawn(const std::vector<std::string>& command, int in, int out, int err) {
    std::vector<char*> argv;
    for (const auto& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored across exec, so without this the child would inherit the
    // SIG_IGN that run sets and would not end on a write to a broken pipe.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno, so lastError would not serve
    // here.
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot run " + command[0]);
    }
    return pid;
}

void closeAndForget(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Reads what is there into `text`; at the end of the output, closes it.
void drain(int& fd, std::string& text) {
    char chunk[4096];
    const ssize_t size = ::read(fd, chunk, sizeof chunk);
    if (size <= 0) {
        closeAndForget(fd);
    } else {
        text.append(chunk, static_cast<std::size_t>(size));
    }
}

// Writes `input` and reads both outputs until the child has closed them (true) or the time is
// up (false).
bool exchange(int in, int out, int err, const std::string& input, ProgramRun& result,
              std::chrono::steady_clock::time_point deadline) {
    std::size_t written = 0;
    // With nothing to write, closing at once gives the child its end of input; a program that
    // reads to the end would otherwise wait.
    if (input.empty()) {
        closeAndForget(in);
    }
    while (out >= 0 || err >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::array<pollfd, 3> fds{pollfd{in, POLLOUT, 0}, pollfd{out, POLLIN, 0},
                                  pollfd{err, POLLIN, 0}};
        if (left.count() <= 0 ||
            ::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) {
            break;
        }
        // Also true for an error, as when the child has closed its input: the write then fails,
        // the pipe is closed and reading goes on.
        if (fds[0].revents != 0) {
            const ssize_t size = ::write(in, input.data() + written, input.size() - written);
            written += size > 0 ? static_cast<std::size_t>(size) : 0;
            if (size <= 0 || written == input.size()) {
                closeAndForget(in);
            }
        }
        // Not just POLLIN: when the child closes its end, POLLHUP can come alone, and drain must
        // then read the 0 that closes the pipe.
        if (fds[1].revents != 0) {
            drain(out, result.output);
        }
        if (fds[2].revents != 0) {
            drain(err, result.errors);
        }
    }
    const bool finished = out < 0 && err < 0;
    closeAndForget(in);
    closeAndForget(out);
    closeAndForget(err);
    return finished;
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
    const auto in = makePipe();
    const auto out = makePipe();
    const auto err = makePipe();
    // A program that stops reading its input must not end this process by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = spawn(command, in[0], out[1], err[1]);
    // As long as this process held the write ends, read would never report the end of the outputs,
    // even with the child gone.
    for (const int childEnd : {in[0], out[1], err[1]}) {
        ::close(childEnd);
    }
    int output = out[0];
    // After this the pipe has no reader, as the child's copy closed on exec, so its writes meet
    // SIGPIPE or EPIPE; exchange then waits for the end of standard error alone.
    if (!outputRead) {
        closeAndForget(output);
    }
    ProgramRun result{-1, {}, {}};
    // A program that has closed its outputs is ending; one that has not by the deadline is
    // stopped.
    if (!exchange(in[1], output, err[0], input, result, deadline)) {
        ::kill(pid, SIGKILL);
        result.errors += "\n(killed after " + std::to_string(timeout.count()) + " ms)";
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 128 plus the signal, as a shell reports it: SIGKILL (9) gives 137, SIGPIPE (13) gives 141.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
