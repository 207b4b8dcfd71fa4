#pragma once

#include "PortTest.h"
#include "TestReport.h"

#include <cstddef>
#include <ostream>
#include <string>

// The estimate a long test starts with, for its standard error, and the line that shows on a
// terminal how far it has come: drawn in place ("\r", the text, erase to the end of the line)
// and erased before other output and at the end, so it never stands in a file or a pipe.
class ProgressLine {
public:
    // `drawn`: the stream is a terminal, where a line may be drawn over.
    ProgressLine(std::ostream& out, bool drawn);

    // Before the first run: the estimate, when the server's pace stretches the test; then how
    // far it is, after each run.
    void paced(const TestPace& pace);
    void portDone(const PortResult& port);
    // Takes the line away, so other output starts at the start of an empty line.
    void erase();

    // "Testing 10001 ports in 2501 runs takes up to about 1 h 24 min at the test server's default
    // limits: ...", or nothing when the test takes no longer than its burst of runs.
    static std::string estimate(const TestPace& pace);

private:
    void draw();

    std::ostream& out_;
    const bool drawn_;
    bool shown_ = false;
    TestPace pace_;
    std::size_t ports_ = 0;
    std::size_t passed_ = 0;
    std::size_t failed_ = 0;
};
