#pragma once

#include "ChildProcess.h"
#include "Descriptor.h"
#include "PortTestProgram.h"

#include <optional>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The real port-test in the background, for a test that acts while it runs: waits for what it
// writes, sends it signals, then takes its end. Its standard error is a pipe, or a terminal of
// its own, where port-test draws its progress line.
class PortTestProcess {
public:
    // TerminalWithOutput: its standard output goes to that terminal too, as in a shell.
    enum class Errors { Pipe, Terminal, TerminalWithOutput };
    // Stalled: a pipe of the least size that nobody reads, so its writes soon block.
    enum class Output { Read, Stalled };

    PortTestProcess(const std::vector<std::string>& arguments, Errors errors = Errors::Pipe,
                    Output output = Output::Read);
    // Kills and reaps a program still running.
    ~PortTestProcess();

    PortTestProcess(const PortTestProcess&) = delete;
    PortTestProcess& operator=(const PortTestProcess&) = delete;

    // Wait until its standard output or error holds `text`; false when it did not within `limit`.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    bool waitForErrors(const std::string& text, std::chrono::milliseconds limit);
    // With a stalled output: waits until the program has written to it.
    bool waitForStalledOutput(std::chrono::milliseconds limit);
    void signal(int number);
    // Waits for its end and gives what it wrote and its exit code (128 + the signal's number
    // when a signal ended it); a program still running after a minute is killed.
    PortTestRun finish();
    // After finish(): the signal that ended it, or 0 when it exited.
    int endSignal() const { return endSignal_; }

private:
    void readAll();
    bool waitFor(const std::string& written, const std::string& text,
                 std::chrono::milliseconds limit);

    int endSignal_ = 0;
    Descriptor output_; // our ends; the reader closes those it reads at their end
    bool outputRead_ = true;
    Descriptor errors_;
    std::mutex mutex_;
    std::condition_variable wrote_;
    std::string outputText_;
    std::string errorsText_;
    bool ended_ = false;
    std::optional<ChildProcess> program_;
    std::thread reader_;
};
