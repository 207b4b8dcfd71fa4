#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class PortVerdict {
    Passed,    // a ping datagram arrived before the timeout
    Failed,    // the server was asked, and no ping datagram arrived in time
    BusyHere,  // this machine would not let the port be bound, so it was not asked for
    NotTested, // the test ended before this port's run could be made
};

struct PortResult {
    std::uint16_t port = 0;
    PortVerdict verdict = PortVerdict::NotTested;
    // From the moment the run's requests went out to the ping's arrival; passed ports only.
    std::optional<std::chrono::microseconds> time;
    // Why a port did not pass, in a few words.
    std::string reason;
};

// Everything one test found, for the report in any of its forms.
struct TestReport {
    std::string server; // host:port
    std::chrono::milliseconds timeout{};
    std::vector<PortResult> ports; // in the order the command line named them
    // What happened to the test as a whole: waits the server asked for, why it ended early.
    std::vector<std::string> reasons;
    // The signal (SIGINT, SIGTERM, SIGHUP) that ended the test before its end.
    std::optional<int> interruptedBy;
    // The family `ports` was tested over: IPv6 where this computer reaches the server only there,
    // or where the user asked for it.
    bool overIpv6 = false;
    // The same ports tested over IPv6 beside IPv4, in the same order; empty when there was no
    // such run.
    std::vector<PortResult> ipv6Ports = {};
    // Why there was no run over IPv6 beside IPv4, in one line; none when nothing is to be said.
    std::optional<std::string> noIpv6 = {};
};

// The test's outcome; up to CouldNotTest the values are the exit codes that monitoring plugins
// use, worst last.
enum class TestOutcome {
    Passed = 0,       // every port passed
    BusyHere = 1,     // the others passed, some could not be bound here
    Failed = 2,       // at least one port failed
    CouldNotTest = 3, // the server could not be reached or refused, or the command line is bad
    Interrupted,      // a signal ended the test before its end
};

// A failed port is news whatever else happened, so it outranks ports left untested; an
// interrupted test says so first, since nothing it left untested was looked at.
TestOutcome outcomeOf(const TestReport& report);

// The outcome's value; for an interrupted test 128 + the signal's number, the status a shell
// shows for a program that the signal ended.
int exitCodeOf(const TestReport& report);

// How many ports got the verdict.
std::size_t countOf(const TestReport& report, PortVerdict verdict);
