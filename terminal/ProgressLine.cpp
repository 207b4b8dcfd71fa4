/*
 * Keeps the counts and the latest pace of a test and redraws one terminal line from them. Both
 * paced() and portDone() end in draw(), while erase() acts only if a line is showing. The opening
 * estimate goes out as an ordinary line, whether or not drawing is on.
 */
#include "ProgressLine.h"

#include "DurationText.h"
#include "PingRun.h"
#include "RunPacer.h"

namespace {

// Back to the start of the line, and erase to its end.
constexpr const char* Erase = "\r\033[K";

} // namespace

ProgressLine::ProgressLine(std::ostream& out, bool drawn)
    : out_(out)
    , drawn_(drawn) {}

std::string ProgressLine::estimate(const TestPace& pace) {
    // Up to 10 runs fit in the default burst and need no waiting, so there is nothing to announce.
    if (pace.runs <= static_cast<std::size_t>(RunPacer::DefaultBurst)) {
        return {};
    }
    const auto burst = static_cast<int>(RunPacer::DefaultBurst);
    // Dividing two durations gives a plain whole number: 60000 ms / 2000 ms = 30.
    const auto perMinute = std::chrono::minutes(1) / RunPacer::DefaultInterval;
    return "Testing " + std::to_string(pace.ports) + " ports in " + std::to_string(pace.runs) +
           " runs takes up to about " + roughDurationText(pace.left) +
           " at the test server's default limits: " + std::to_string(MaxPortsPerRun) +
           " ports a run, " + std::to_string(burst) + " runs at once, then " +
           std::to_string(perMinute) + " a minute.";
}

void ProgressLine::paced(const TestPace& pace) {
    if (pace.runsDone == 0) {
        if (const std::string note = estimate(pace); !note.empty()) {
            out_ << "port-test: " << note << std::endl;
        }
    }
    pace_ = pace;
    draw();
}

void ProgressLine::portDone(const PortResult& port) {
    ++ports_;
    // A bool adds 0 or 1; a port with another verdict raises only the tested count.
    passed_ += port.verdict == PortVerdict::Passed;
    failed_ += port.verdict == PortVerdict::Failed;
    draw();
}

void ProgressLine::erase() {
    if (shown_) {
        out_ << Erase << std::flush;
        shown_ = false;
    }
}

void ProgressLine::draw() {
    // Until paced() has supplied the totals, runs is 0 and no line is drawn.
    if (!drawn_ || pace_.runs == 0) {
        return;
    }
    out_ << Erase << "port-test: " << ports_ << " of " << pace_.ports << " ports tested, "
         << passed_ << " passed, " << failed_ << " failed; up to about "
         << roughDurationText(pace_.left) << " left" << std::flush;
    shown_ = true;
}
