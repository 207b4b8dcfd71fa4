#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A program a test starts: the real server or tool, a third-party program, a lab daemon. Its
// standard streams are descriptors of this process or closed, its environment this process's or
// the one given. Destroying it kills and reaps one still running.
class ChildProcess {
public:
    // For a standard stream: this process's own, or none at all.
    static constexpr int Inherited = -1;
    static constexpr int Closed = -2;

    struct Start {
        // Descriptors of this process that the child gets as its standard input, output and
        // error, or Inherited or Closed.
        int input = Inherited;
        int output = Inherited;
        int errors = Inherited;
        // "NAME=value" each; none: this process's environment.
        std::optional<std::vector<std::string>> environment = std::nullopt;
        // Every signal at its default action and none held back, as a shell starts a program,
        // whatever this process ignores or blocks.
        bool defaultSignals = false;
        // A signal already waiting when the program starts (held back and sent before it runs),
        // as one that comes in its first moments.
        int pendingSignal = 0;
    };

    // How it ended: its exit code, or 128 + the number of the signal that ended it (`signal`;
    // 0 when it exited).
    struct End {
        int code;
        int signal;
    };

    // Starts `command`, its program found on PATH unless it names a path. Throws std::system_error
    // when the program cannot be started.
    ChildProcess(const std::vector<std::string>& command, const Start& start);
    ~ChildProcess();

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Until its end has been taken by one of the waits below.
    bool running() const { return pid_ > 0; }
    void signal(int number) const;

    // Waits for its end.
    End wait();
    // Its end if it has come; nothing while it runs.
    std::optional<End> ended();
    // Waits at most `limit` for its end.
    std::optional<End> waitFor(std::chrono::milliseconds limit);

private:
    End taken(int status);

    pid_t pid_ = -1;
};
