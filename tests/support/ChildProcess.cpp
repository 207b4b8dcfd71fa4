#include "ChildProcess.h"

#include "Descriptor.h"

#include <fcntl.h>
#include <signal.h>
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
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw std::system_error(ENOENT, std::generic_category(), "cannot run " + program);
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, between fork and exec: only calls that are safe there.
void becomeTheProgram(const ChildProcess::Start& start, const char* file, char* const* argv,
                      char* const* envp, int failure) {
    const std::array<int, 3> streams{start.input, start.output, start.errors};
    for (int target = 0; target < 3; ++target) {
        if (streams[target] == ChildProcess::Closed)
            ::close(target);
        else if (streams[target] == target)
            ::fcntl(target, F_SETFD, 0);
        else if (streams[target] >= 0)
            ::dup2(streams[target], target);
    }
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
    const int error = errno;
    [[maybe_unused]] const ssize_t told = ::write(failure, &error, sizeof error);
    ::_exit(127);
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, const Start& start) {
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
    // The child writes why its exec failed here; a successful exec closes it unwritten.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    const Descriptor failureRead(ends[0]);
    Descriptor failureWrite(ends[1]);
    pid_ = ::fork();
    if (pid_ == 0)
        becomeTheProgram(start, file.c_str(), argv.data(), envp.data(), failureWrite.get());
    if (pid_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot start " + command[0]);
    failureWrite.reset();
    int error = 0;
    ssize_t told = 0;
    while ((told = ::read(failureRead.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (told == sizeof error) {
        wait();
        throw std::system_error(error, std::generic_category(), "cannot run " + command[0]);
    }
}

ChildProcess::~ChildProcess() {
    if (running()) {
        signal(SIGKILL);
        wait();
    }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (running()) {
            signal(SIGKILL);
            wait();
        }
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

void ChildProcess::signal(int number) const {
    ::kill(pid_, number);
}

ChildProcess::End ChildProcess::wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return taken(status);
}

std::optional<ChildProcess::End> ChildProcess::ended() {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_)
        return taken(status);
    if (ended < 0 && errno != EINTR)
        throw std::system_error(errno, std::generic_category(), "cannot wait for a child");
    return std::nullopt;
}

std::optional<ChildProcess::End> ChildProcess::waitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (auto end = ended())
            return end;
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(LookEvery);
    }
}

ChildProcess::End ChildProcess::taken(int status) {
    pid_ = -1;
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + signal, signal};
}
