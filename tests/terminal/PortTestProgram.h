#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The real port-test program, run to its end with the arguments a test gives.
struct PortTestRun {
    int exitCode;
    std::string output; // stdout
    std::string errors; // stderr

    // The program's file.
    static std::string path();
    // Runs port-test; a sanitizer report in its stderr fails the calling test.
    static PortTestRun run(const std::vector<std::string>& arguments);
    // The same, against the test server at 127.0.0.1:`serverPort`.
    static PortTestRun against(std::uint16_t serverPort, std::vector<std::string> arguments);
    // The same, with each send of the program held `hold` before the system takes it, by strace.
    static PortTestRun againstWithSendsHeld(std::uint16_t serverPort,
                                            std::vector<std::string> arguments,
                                            std::chrono::milliseconds hold);
    // The same, with nobody to read its standard output.
    static PortTestRun againstWithoutReader(std::uint16_t serverPort,
                                            std::vector<std::string> arguments);
};

// The ports as arguments: "5060", and the range "FIRST-LAST" of a port range.
std::string argumentOf(std::uint16_t port);
std::string rangeOf(const std::vector<std::uint16_t>& ports);

// How often `part` stands in `text`.
std::size_t occurrencesOf(const std::string& text, const std::string& part);

// The lines of a text, without their line feeds.
std::vector<std::string> linesOf(const std::string& text);
