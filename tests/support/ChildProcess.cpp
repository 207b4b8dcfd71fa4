/*
 * Runs a child program and gathers its piped output while waiting for it. Construction finds the
 * program, prepares its strings and pipes, forks, and learns over a separate pipe whether exec
 * worked. After that, pump() moves output into two text buffers, from which lines or whole texts
 * are taken. The pid and the recorded end are the shared state: once an end is taken the pid is
 * -1, and no later call signals or waits for that pid again.
 */
#include "ChildProcess.h"

#include "Descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace {

// How often waitFor() looks whether the child has ended.
constexpr std::chrono::milliseconds LookEvery{5};

// The program file a shell would run for `program`: the name itself when it holds a slash, else
// the first executable of that name in PATH.
std::string programFile(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry of PATH means the current folder: with /usr/bin::/bin, sipp is looked for
        // as /usr/bin/sipp, ./sipp and /bin/sipp.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw std::system_error(ENOENT, std::generic_category(), "cannot run " + program);
}

// The pointers lead into `strings`, which must stay alive and unchanged until exec. The closing
// null is how execve() finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// This process's end and the child's of a piped standard stream, both closed on exec. The input is
// a socket pair, so a write to a program that has gone fails instead of raising SIGPIPE; an output
// is a pipe whose end here never blocks.
struct Pipe {
    Descriptor ours;
    Descriptor theirs;
};

Pipe pipeFor(int stream) {
    int ends[2];
    if (stream == STDIN_FILENO) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot make a socket pair");
        return {Descriptor(ends[0]), Descriptor(ends[1])};
    }
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    Pipe pipe{Descriptor(ends[0]), Descriptor(ends[1])};
    ::fcntl(pipe.ours.get(), F_SETFL, O_NONBLOCK);
    return pipe;
}

// Appends what `fd` holds now to `text`; at its end, closes it. True when either happened.
bool readInto(Descriptor& fd, std::string& text) {
    char chunk[4096];
    // One read takes at most 4096 bytes; the rest waits for the next call.
    const ssize_t size = ::read(fd.get(), chunk, sizeof chunk);
    if (size > 0) {
        text.append(chunk, static_cast<std::size_t>(size));
        return true;
    }
    if (size < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    // The end of the stream and a real error both come here. Either counts as something having
    // come, so drain() looks once more.
    fd.reset();
    return true;
}

// In the child, between fork and exec: only calls that are safe there.
void becomeTheProgram(const ChildProcess::Start& start, const std::array<int, 3>& streams,
                      const char* file, char* const* argv, char* const* envp, int failure) {
    // Inherited matches no branch and leaves the stream alone. A descriptor already at its target
    // number only has its close-on-exec flag cleared, because dup2() onto itself would leave that
    // flag set; a copy made by dup2() starts without it.
    for (int target = 0; target < 3; ++target) {
        if (streams[target] == ChildProcess::Closed)
            ::close(target);
        else if (streams[target] == target)
            ::fcntl(target, F_SETFD, 0);
        else if (streams[target] >= 0)
            ::dup2(streams[target], target);
    }
    // This has to come before the pending signal: emptying the mask afterwards would deliver that
    // signal before exec. sigaction() fails for SIGKILL and SIGSTOP, whose action cannot be
    // changed, and the loop simply goes on.
    if (start.defaultSignals) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int number = 1; number < NSIG; ++number)
            ::sigaction(number, &standard, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    if (start.pendingSignal != 0) {
        // Held back and sent: exec keeps both, so the program starts with it waiting.
        sigset_t held;
        ::sigemptyset(&held);
        ::sigaddset(&held, start.pendingSignal);
        ::sigprocmask(SIG_BLOCK, &held, nullptr);
        ::kill(::getpid(), start.pendingSignal);
    }
    ::execve(file, argv, envp);
    // Kept at once, before write() can change errno.
    const int error = errno;
    [[maybe_unused]] const ssize_t told = ::write(failure, &error, sizeof error);
    ::_exit(127);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, const Start& start) {
    // The search and the strings are finished before fork(): in the child of a process with
    // threads, allocating memory could hang on a lock another thread held.
    const std::string file = programFile(command.at(0));
    std::vector<std::string> arguments = command;
    std::vector<std::string> variables;
    if (start.environment) {
        variables = *start.environment;
    } else {
        for (char** variable = environ; *variable != nullptr; ++variable)
            variables.emplace_back(*variable);
    }
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(variables);
    std::array<int, 3> streams{start.input, start.output, start.errors};
    std::array<Pipe, 3> pipes;
    for (int stream = 0; stream < 3; ++stream) {
        if (streams[stream] == Piped) {
            pipes[stream] = pipeFor(stream);
            streams[stream] = pipes[stream].theirs.get();
        }
    }
    // The child writes why its exec failed here; a successful exec closes it unwritten.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    const Descriptor failureRead(ends[0]);
    Descriptor failureWrite(ends[1]);
    pid_ = ::fork();
    if (pid_ == 0)
        becomeTheProgram(start, streams, file.c_str(), argv.data(), envp.data(),
                         failureWrite.get());
    if (pid_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot start " + command[0]);
    // This process's write end has to go first, or the read below would never see the pipe end
    // after a successful exec.
    failureWrite.reset();
    int error = 0;
    ssize_t told = 0;
    while ((told = ::read(failureRead.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // A whole int is the errno of a failed exec; after a successful one read() gives 0. The child
    // is reaped here because the destructor does not run when a constructor throws. As output_ and
    // errors_ are still empty, wait() goes straight to waitpid().
    if (told == sizeof error) {
        wait();
        throw std::system_error(error, std::generic_category(), "cannot run " + command[0]);
    }
    // Only this process's ends are kept. A write end of the child's left open here would keep its
    // output from ever ending.
    input_ = std::move(pipes[STDIN_FILENO].ours);
    output_ = std::move(pipes[STDOUT_FILENO].ours);
    errors_ = std::move(pipes[STDERR_FILENO].ours);
}

ChildProcess::~ChildProcess() {
    if (running()) {
        signal(SIGKILL);
        wait();
    }
}

// The moved-from object gets pid -1, so its destructor does not kill the child that now belongs
// here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , end_(other.end_)
    , input_(std::move(other.input_))
    , output_(std::move(other.output_))
    , errors_(std::move(other.errors_))
    , outputText_(std::move(other.outputText_))
    , errorsText_(std::move(other.errorsText_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held until now would lose its owner, so it is killed and reaped before its pid
        // is overwritten.
        if (running()) {
            signal(SIGKILL);
            wait();
        }
        pid_ = std::exchange(other.pid_, -1);
        end_ = other.end_;
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
        errors_ = std::move(other.errors_);
        outputText_ = std::move(other.outputText_);
        errorsText_ = std::move(other.errorsText_);
    }
    return *this;
}

void ChildProcess::signal(int number) const {
    // Once its end is taken there is no pid to signal: kill(-1) would reach every process we may.
    if (running())
        ::kill(pid_, number);
}

ChildProcess::End ChildProcess::wait() {
    if (end_)
        return *end_;
    // Looking and reading take turns here, since a blocking waitpid() would leave the pipes
    // unread.
    if (output_ || errors_) {
        while (true) {
            if (auto end = ended())
                return *end;
            pump(LookEvery);
        }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return taken(status);
}

std::optional<ChildProcess::End> ChildProcess::ended() {
    // Its pid may be another child's by now.
    if (end_)
        return end_;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_)
        return taken(status);
    // waitpid() gives 0 while the child runs. An interrupted call is treated the same way, and the
    // caller can look again.
    if (ended < 0 && errno != EINTR)
        throw std::system_error(errno, std::generic_category(), "cannot wait for a child");
    return std::nullopt;
}

std::optional<ChildProcess::End> ChildProcess::waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The child is looked at before the clock, so a limit of 0 still reports one that has
        // ended.
        if (auto end = ended())
            return end;
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        pump(LookEvery);
    }
}

bool ChildProcess::write(const std::string& text) {
    // send() may take only part: if 6 of 10 bytes go, the next round offers the last 4. An
    // interrupted call adds 0 and is tried again.
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t size =
            ::send(input_.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (size < 0 && errno != EINTR)
            return false;
        sent += size > 0 ? static_cast<std::size_t>(size) : 0;
    }
    return true;
}

void ChildProcess::closeInput() {
    input_.reset();
}

std::optional<std::string> ChildProcess::outputLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // A line already in the buffer is given at once, even with a limit of 0. What follows its
        // newline stays for the next call.
        const std::size_t newline = outputText_.find('\n');
        if (newline != std::string::npos) {
            std::string line = outputText_.substr(0, newline);
            outputText_.erase(0, newline + 1);
            return line;
        }
        // Rounded up, so 0.4 ms left becomes a wait of 1 ms; rounded down it would be 0 and give
        // up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // An unfinished last line stays in the buffer for takeOutput().
        if (!output_ || left.count() <= 0)
            return std::nullopt;
        pump(left);
    }
}

std::string ChildProcess::takeOutput() {
    drain();
    return std::exchange(outputText_, {});
}

std::string ChildProcess::takeErrors() {
    drain();
    return std::exchange(errorsText_, {});
}

bool ChildProcess::pump(std::chrono::milliseconds limit) {
    // The sleep keeps wait() and waitFor() from spinning once both streams have ended.
    if (!output_ && !errors_) {
        std::this_thread::sleep_for(limit);
        return false;
    }
    // poll() passes over the negative descriptor of a stream that has ended.
    std::array<pollfd, 2> fds{pollfd{output_.get(), POLLIN, 0}, pollfd{errors_.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), static_cast<int>(limit.count())) <= 0)
        return false;
    // Any event counts, not only POLLIN, as the end of a stream may come as POLLHUP alone.
    // readInto() stands before the || so that it runs whatever `came` holds.
    bool came = false;
    if (fds[0].revents != 0)
        came = readInto(output_, outputText_) || came;
    if (fds[1].revents != 0)
        came = readInto(errors_, errorsText_) || came;
    return came;
}

void ChildProcess::drain() {
    // This stops once nothing is ready, as a stream that has ended is closed and no longer polled.
    while (pump(std::chrono::milliseconds(0))) {
    }
}

ChildProcess::End ChildProcess::taken(int status) {
    pid_ = -1;
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // An exit with 3 gives code 3 and signal 0; an end by SIGKILL, number 9, gives code 137 and
    // signal 9.
    end_ = End{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + signal, signal};
    return *end_;
}
