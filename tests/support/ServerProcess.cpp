/*
 * Starts the server program, learns its addresses from what it prints and stops it again. The
 * constructor makes a log file and a pipe, spawns the child and reads one "listening on" line for
 * each --listen, so a constructed object already has its addresses. stop() and stopWithin() then
 * signal the child and collect its exit code. runToExit() shares the same helpers but keeps no
 * object: it waits for the exit and returns the code, output and log together.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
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

// Reads errno, so call it before anything else can change it.
std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

std::string makeLogFile() {
    // mkstemp() writes the unique name over the X's in `path` itself. The file stays after the
    // descriptor closes, and openLog() relies on that, as it opens without O_CREAT.
    std::string path =
        (std::filesystem::temp_directory_path() / "port-test-server-XXXXXX").string();
    const Descriptor fd(::mkstemp(path.data()));
    if (!fd) {
        throw lastError("cannot create the server log file");
    }
    return path;
}

// Gives an empty string when the file cannot be opened.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::size_t listenCount(const std::vector<std::string>& arguments) {
    return std::count_if(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == "--listen" || argument.starts_with("--listen=");
    });
}

Descriptor openLog(const std::string& logPath) {
    Descriptor logFd(::open(logPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!logFd) {
        throw lastError("cannot open the server log file");
    }
    return logFd;
}

// Runs the server with stdout on `outputFd` and stderr on `start.logFd`.
ChildProcess spawn(const std::vector<std::string>& arguments, int outputFd,
                   const ServerProcess::Start& start) {
    std::vector<std::string> command{PORT_TEST_SERVER_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const int closedOrInherited =
        start.inputAndErrorClosed ? ChildProcess::Closed : ChildProcess::Inherited;
    return ChildProcess(command,
                        {.input = closedOrInherited,
                         .output = outputFd,
                         .errors = start.inputAndErrorClosed ? ChildProcess::Closed : start.logFd,
                         .pendingSignal = start.pendingSignal});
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
        // One byte at a time, so that nothing after the newline is taken from the pipe and the
        // next call starts on the next line. An unfinished line is dropped.
        if (::read(fd, &c, 1) != 1) {
            return {};
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

// Returns only when every write end of the pipe is closed, so the caller must close its own first.
std::string readAll(int fd) {
    std::string content;
    char chunk[4096];
    ssize_t size = 0;
    while ((size = ::read(fd, chunk, sizeof chunk)) > 0) {
        content.append(chunk, static_cast<std::size_t>(size));
    }
    return content;
}

std::pair<Descriptor, Descriptor> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw lastError("cannot create a pipe");
    }
    return {Descriptor(fds[0]), Descriptor(fds[1])};
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& extraArguments)
    : ServerProcess(extraArguments, -1) {}

ServerProcess::ServerProcess(const std::vector<std::string>& extraArguments, int logFd)
    : ServerProcess(extraArguments, Start{.logFd = logFd}) {}

ServerProcess::ServerProcess(const std::vector<std::string>& extraArguments, const Start& start)
    : logPath(makeLogFile()) {
    // This --listen comes first so that the first address is the one tcpPort() reads; it also
    // makes listenCount() at least 1.
    std::vector<std::string> arguments{"--listen", "127.0.0.1:0"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    auto [readEnd, writeEnd] = makePipe();
    output = std::move(readEnd);
    try {
        // The file is opened only when the caller gave no descriptor; otherwise the one behind
        // log() stays empty.
        const Descriptor file = start.logFd < 0 ? openLog(logPath) : Descriptor();
        Start spawned = start;
        spawned.logFd = file ? file.get() : start.logFd;
        child.emplace(spawn(arguments, writeEnd.get(), spawned));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the file has to be removed
        // here.
        std::filesystem::remove(logPath);
        throw;
    }
    // While this process held a write end, a server that exited early would not show as a closed
    // pipe, and readLine() would wait out the whole StartTimeout.
    writeEnd.reset();
    // Shared by all the lines, so several --listen arguments do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    const std::string prefix = "listening on ";
    for (std::size_t i = 0; i < listenCount(arguments); ++i) {
        const std::string line = readLine(output.get(), deadline);
        if (!line.starts_with(prefix)) {
            const int code = stop(SIGKILL);
            // The log goes into the message before its file is removed.
            const std::string failure =
                "port-test-server did not start (exit code " + std::to_string(code) + "): " + log();
            std::filesystem::remove(logPath);
            throw std::runtime_error(failure);
        }
        addresses.push_back(line.substr(prefix.size()));
    }
}

// The members, `child` among them, are destroyed after this body, so the name may go while the
// server still writes. The error_code overload keeps a failed removal from throwing out of a
// destructor.
ServerProcess::~ServerProcess() {
    std::error_code ignored;
    std::filesystem::remove(logPath, ignored);
}

std::uint16_t ServerProcess::tcpPort() const {
    const auto& first = addresses.front();
    // Searches from the end because an IPv6 address has colons of its own: "[::1]:40124" gives
    // 40124.
    return static_cast<std::uint16_t>(std::stoul(first.substr(first.rfind(':') + 1)));
}

// Waits without a limit; stopWithin() is for a server that may ignore the signal.
int ServerProcess::stop(int signal) {
    if (!running()) {
        throw std::logic_error("port-test-server is not running");
    }
    child->signal(signal);
    return child->wait().code;
}

std::optional<int> ServerProcess::stopWithin(std::chrono::milliseconds timeout, int signal) {
    if (!running()) {
        throw std::logic_error("port-test-server is not running");
    }
    child->signal(signal);
    if (const auto end = child->waitFor(timeout)) {
        return end->code;
    }
    // SIGKILL cannot be caught, so this wait ends; its code is dropped, and nullopt tells the
    // caller that time ran out.
    stop(SIGKILL);
    return std::nullopt;
}

std::string ServerProcess::log() const {
    return readFile(logPath);
}

ServerProcess::Outcome ServerProcess::runToExit(const std::vector<std::string>& arguments) {
    const std::string logPath = makeLogFile();
    auto [readEnd, writeEnd] = makePipe();
    ChildProcess server = [&] {
        const Descriptor logFd = openLog(logPath);
        return spawn(arguments, writeEnd.get(), {.logFd = logFd.get()});
    }();
    // Without this, readAll() below would never reach the end of the pipe.
    writeEnd.reset();
    // The output is read only after the exit, so it has to fit in the pipe until then.
    auto end = server.waitFor(RunToExitTimeout);
    if (!end) {
        server.signal(SIGKILL);
        end = server.wait();
    }
    Outcome outcome{end->code, readAll(readEnd.get()), readFile(logPath)};
    std::filesystem::remove(logPath);
    return outcome;
}
