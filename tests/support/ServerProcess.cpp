#include "ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

// Generous: under sanitizers a start-up can take a while.
constexpr std::chrono::milliseconds StartTimeout{20000};
constexpr std::chrono::milliseconds RunToExitTimeout{20000};

std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

std::string makeLogFile() {
    std::string path =
        (std::filesystem::temp_directory_path() / "port-test-server-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        throw lastError("cannot create the server log file");
    }
    ::close(fd);
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::size_t listenCount(const std::vector<std::string>& arguments) {
    return std::count_if(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == "--listen" || argument.starts_with("--listen=");
    });
}

int openLog(const std::string& logPath) {
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (logFd < 0) {
        throw lastError("cannot open the server log file");
    }
    return logFd;
}

// Forks and runs the server with stdout on `outputFd` and stderr on `start.logFd`.
pid_t spawn(const std::vector<std::string>& arguments, int outputFd,
            const ServerProcess::Start& start) {
    std::vector<std::string> command{PORT_TEST_SERVER_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(outputFd, STDOUT_FILENO);
        if (start.inputAndErrorClosed) {
            ::close(STDIN_FILENO);
            ::close(STDERR_FILENO);
        } else {
            ::dup2(start.logFd, STDERR_FILENO);
        }
        if (start.pendingSignal != 0) {
            // Held back and sent: exec keeps both, so the program starts with it waiting.
            sigset_t held;
            ::sigemptyset(&held);
            ::sigaddset(&held, start.pendingSignal);
            ::sigprocmask(SIG_BLOCK, &held, nullptr);
            ::kill(::getpid(), start.pendingSignal);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) {
        throw lastError("cannot start the server");
    }
    return pid;
}

// Reads one line, waiting at most until `deadline`; empty when the pipe closed or time ran out.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char c = 0;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waitFor{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        if (::read(fd, &c, 1) != 1) {
            return {};
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

std::string readAll(int fd) {
    std::string content;
    char chunk[4096];
    ssize_t size = 0;
    while ((size = ::read(fd, chunk, sizeof chunk)) > 0) {
        content.append(chunk, static_cast<std::size_t>(size));
    }
    return content;
}

std::pair<int, int> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw lastError("cannot create a pipe");
    }
    return {fds[0], fds[1]};
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& extraArguments)
    : ServerProcess(extraArguments, -1) {}

ServerProcess::ServerProcess(const std::vector<std::string>& extraArguments, int logFd)
    : ServerProcess(extraArguments, Start{.logFd = logFd}) {}

ServerProcess::ServerProcess(const std::vector<std::string>& extraArguments, const Start& start)
    : logPath(makeLogFile()) {
    // Without its SIP echo, which would take fixed ports, unless the test turns it on.
    std::vector<std::string> arguments{"--listen", "127.0.0.1:0", "--sip", "off"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    const auto [readEnd, writeEnd] = makePipe();
    outputFd = readEnd;
    const int fileFd = start.logFd < 0 ? openLog(logPath) : -1;
    try {
        Start spawned = start;
        spawned.logFd = fileFd >= 0 ? fileFd : start.logFd;
        child = spawn(arguments, writeEnd, spawned);
    } catch (...) {
        if (fileFd >= 0) {
            ::close(fileFd);
        }
        ::close(writeEnd);
        ::close(outputFd);
        std::filesystem::remove(logPath);
        throw;
    }
    if (fileFd >= 0) {
        ::close(fileFd);
    }
    ::close(writeEnd);
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    const std::string prefix = "listening on ";
    for (std::size_t i = 0; i < listenCount(arguments); ++i) {
        const std::string line = readLine(outputFd, deadline);
        if (!line.starts_with(prefix)) {
            const int code = stop(SIGKILL);
            const std::string failure =
                "port-test-server did not start (exit code " + std::to_string(code) + "): " + log();
            ::close(outputFd);
            std::filesystem::remove(logPath);
            throw std::runtime_error(failure);
        }
        addresses.push_back(line.substr(prefix.size()));
    }
}

ServerProcess::~ServerProcess() {
    if (running()) {
        stop(SIGKILL);
    }
    ::close(outputFd);
    std::error_code ignored;
    std::filesystem::remove(logPath, ignored);
}

std::uint16_t ServerProcess::tcpPort() const {
    const auto& first = addresses.front();
    return static_cast<std::uint16_t>(std::stoul(first.substr(first.rfind(':') + 1)));
}

int ServerProcess::stop(int signal) {
    if (!running()) {
        throw std::logic_error("port-test-server is not running");
    }
    ::kill(child, signal);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child = -1;
    return exitCodeOf(status);
}

std::optional<int> ServerProcess::stopWithin(std::chrono::milliseconds timeout, int signal) {
    if (!running()) {
        throw std::logic_error("port-test-server is not running");
    }
    ::kill(child, signal);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            child = -1;
            return exitCodeOf(status);
        }
        if (ended < 0 && errno != EINTR) {
            throw lastError("cannot wait for port-test-server");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop(SIGKILL);
            return std::nullopt;
        }
        ::usleep(5000);
    }
}

std::string ServerProcess::log() const {
    return readFile(logPath);
}

ServerProcess::Outcome ServerProcess::runToExit(const std::vector<std::string>& arguments) {
    const std::string logPath = makeLogFile();
    const auto [readEnd, writeEnd] = makePipe();
    const int logFd = openLog(logPath);
    const pid_t pid = spawn(arguments, writeEnd, {.logFd = logFd});
    ::close(logFd);
    ::close(writeEnd);
    const auto deadline = std::chrono::steady_clock::now() + RunToExitTimeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
        }
        ::usleep(5000);
    }
    Outcome outcome{exitCodeOf(status), readAll(readEnd), readFile(logPath)};
    ::close(readEnd);
    std::filesystem::remove(logPath);
    return outcome;
}
