#pragma once

#include <chrono>
#include <string>
#include <vector>

// Runs a program found on PATH (curl, promtool, haproxy -c) to its end, with `input` on its
// standard input, and gives what it printed. A program still running after `timeout` is killed.
struct ProgramRun {
    int exitCode;
    std::string output;
    std::string errors;

    // Throws std::system_error when the program cannot be started. The program starts with every
    // signal's default action, as from a shell, though this process ignores SIGPIPE.
    static ProgramRun run(const std::vector<std::string>& command, const std::string& input = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The same, with nobody to read its standard output: the reader of a pipe that has gone.
    static ProgramRun
    runWithoutReader(const std::vector<std::string>& command,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    static ProgramRun run(const std::vector<std::string>& command, const std::string& input,
                          std::chrono::milliseconds timeout, bool outputRead);
};
