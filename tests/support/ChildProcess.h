#pragma once

#include "Descriptor.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A program a test starts: the real server or tool, a third-party program, an X server, a lab
// daemon. Its standard streams are descriptors of this process, pipes to this process, or closed;
// its environment this process's or the one given. Destroying it kills and reaps one still running.
class ChildProcess {
public:
    // For a standard stream: this process's own, none at all, or a pipe to this process (see
    // write(), outputLine(), takeOutput() and takeErrors()).
    static constexpr int Inherited = -1;
    static constexpr int Closed = -2;
    static constexpr int Piped = -3;

    struct Start {
        // Descriptors of this process that the child gets as its standard input, output and
        // error, or Inherited, Closed or Piped.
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

    // Waits for its end. Once taken, every wait gives that end again.
    End wait();
    // Its end if it has come; nothing while it runs.
    std::optional<End> ended();
    // Waits at most `limit` for its end.
    std::optional<End> waitFor(std::chrono::milliseconds limit);

    // Its piped input: writes all of `text` (false when the program no longer reads), or ends it.
    bool write(const std::string& text);
    void closeInput();
    // Its piped output and errors. The next whole line of output, without its newline, once it has
    // come within `limit`; nothing when the time is up or the output ended first.
    std::optional<std::string> outputLine(std::chrono::milliseconds limit);
    // What has come so far and was not taken yet.
    std::string takeOutput();
    std::string takeErrors();

private:
    End taken(int status);
    // Reads what comes on the piped output and errors within `limit`, returning at the first that
    // does; true when something came. A program that fills a pipe nobody reads would stop, so
    // every wait reads them.
    bool pump(std::chrono::milliseconds limit);
    void drain();

    pid_t pid_ = -1;
    std::optional<End> end_;
    Descriptor input_;
    Descriptor output_;
    Descriptor errors_;
    std::string outputText_;
    std::string errorsText_;
};
