#include "PortTestProcess.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

extern char** environ;

namespace {

constexpr std::chrono::seconds EndLimit{60};

std::array<int, 2> pipeOrThrow() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    }
    return ends;
}

// Our end and the program's, of a terminal whose lines it writes as they are.
std::array<int, 2> terminalOrThrow() {
    int ours = -1;
    int theirs = -1;
    if (::openpty(&ours, &theirs, nullptr, nullptr, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open a terminal");
    }
    ::fcntl(ours, F_SETFD, FD_CLOEXEC);
    ::fcntl(theirs, F_SETFD, FD_CLOEXEC);
    return {ours, theirs};
}

} // namespace

PortTestProcess::PortTestProcess(const std::vector<std::string>& arguments, Errors errors,
                                 Output outputUse)
    : outputRead_(outputUse == Output::Read) {
    const auto output = pipeOrThrow();
    if (!outputRead_) {
        ::fcntl(output[0], F_SETPIPE_SZ, 1);
    }
    const auto errorEnds = errors == Errors::Pipe ? pipeOrThrow() : terminalOrThrow();
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<std::string> command{PortTestRun::path()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(
        &actions, errors == Errors::TerminalWithOutput ? errorEnds[1] : output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorEnds[1], STDERR_FILENO);
    // The signals this process ignores or blocks are the program's defaults again.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int error = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (const int theirs : {output[1], errorEnds[1], devNull}) {
        ::close(theirs);
    }
    output_ = output[0];
    errors_ = errorEnds[0];
    if (error != 0) {
        ::close(output_);
        ::close(errors_);
        throw std::system_error(error, std::generic_category(), "cannot run port-test");
    }
    reader_ = std::thread([this] { readAll(); });
}

PortTestProcess::~PortTestProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    closeStalledOutput();
}

void PortTestProcess::closeStalledOutput() {
    if (!outputRead_ && output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

// Until both outputs end. A terminal's end, once the program has gone, is an error (EIO).
void PortTestProcess::readAll() {
    std::array<pollfd, 2> fds{pollfd{outputRead_ ? output_ : -1, POLLIN, 0},
                              pollfd{errors_, POLLIN, 0}};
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
                ::close(fds[index].fd);
                fds[index].fd = -1;
            } else {
                texts[index]->append(chunk, static_cast<std::size_t>(size));
            }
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

bool PortTestProcess::waitFor(const std::string& written, const std::string& text,
                              std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return wrote_.wait_for(lock, limit, [&] {
        return written.find(text) != std::string::npos || ended_;
    }) && written.find(text) != std::string::npos;
}

bool PortTestProcess::waitForStalledOutput(std::chrono::milliseconds limit) {
    const auto started = std::chrono::steady_clock::now();
    int waiting = 0;
    while (::ioctl(output_, FIONREAD, &waiting) == 0 && waiting == 0 &&
           std::chrono::steady_clock::now() - started < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return waiting > 0;
}

void PortTestProcess::signal(int number) {
    ::kill(pid_, number);
}

PortTestRun PortTestProcess::finish() {
    {
        std::unique_lock lock(mutex_);
        if (!wrote_.wait_for(lock, EndLimit, [this] { return ended_; })) {
            ::kill(pid_, SIGKILL);
        }
    }
    reader_.join();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    closeStalledOutput();
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + endSignal_;
    EXPECT_THAT(errorsText_, ::testing::Not(::testing::HasSubstr("Sanitizer")));
    return {code, outputText_, errorsText_};
}
