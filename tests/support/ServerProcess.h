#pragma once

#include "ChildProcess.h"
#include "Descriptor.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The real port-test-server as a child process, listening on an ephemeral loopback port (the
// first address it prints). Its log (stderr) goes to a temporary file that log() reads. The
// destructor kills and reaps it if it still runs.
class ServerProcess {
public:
    // Starts the server with `--listen 127.0.0.1:0` followed by `extraArguments`, and waits until
    // it has printed one address for every --listen. Throws std::runtime_error, with the server's
    // log, when it exits or stays silent instead.
    explicit ServerProcess(const std::vector<std::string>& extraArguments = {});
    // The same, with the server's stderr on `logFd` instead of the file that log() reads.
    ServerProcess(const std::vector<std::string>& extraArguments, int logFd);

    // How the process starts, besides its arguments.
    struct Start {
        // Its stderr; -1 for the file that log() reads.
        int logFd = -1;
        // Standard input and standard error closed, as a careless parent may leave them.
        bool inputAndErrorClosed = false;
        // A signal already there when the program starts (sent while it was held back), as one
        // that comes in its first moments.
        int pendingSignal = 0;
    };
    ServerProcess(const std::vector<std::string>& extraArguments, const Start& start);
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t tcpPort() const;
    // Every printed address, as "127.0.0.1:40123" or "[::1]:40124", in --listen order.
    const std::vector<std::string>& listeningAddresses() const { return addresses; }
    pid_t pid() const { return child ? child->pid() : -1; }

    // Sends `signal`, waits for the exit and gives the exit code, or 128 + the signal's number
    // when a signal ended the process.
    int stop(int signal = SIGTERM);
    // The same, but gives up after `timeout`: then kills the server and gives nullopt.
    std::optional<int> stopWithin(std::chrono::milliseconds timeout, int signal = SIGTERM);
    bool running() const { return child && child->running(); }

    std::string log() const;

    struct Outcome {
        int exitCode;
        std::string output;
        std::string log;
    };
    // Runs the server with exactly `arguments` (nothing added) until it exits by itself.
    static Outcome runToExit(const std::vector<std::string>& arguments);

private:
    Descriptor output;
    // After the output: a server still running is killed before its output closes.
    std::optional<ChildProcess> child;
    std::string logPath;
    std::vector<std::string> addresses;
};
