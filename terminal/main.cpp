#include "InterruptSignals.h"
#include "JsonReport.h"
#include "NagiosReport.h"
#include "NatReports.h"
#include "NatRun.h"
#include "PortTestOptions.h"
#include "ProgressLine.h"
#include "SipCheckRun.h"
#include "SipReports.h"
#include "TextReport.h"

#include "BuildSettings.h"

#include <csignal>
#include <exception>
#include <iostream>

#include <unistd.h>

namespace {

// What the report form shows while the test runs: people see each port as its run ends, and the
// test's estimate and waits on stderr, with a line that shows how far it is where stderr is a
// terminal; the other forms print once, at the end.
PortTestProgress progressFor(ReportForm form, ProgressLine& line) {
    PortTestProgress progress;
    if (form == ReportForm::Quiet) {
        return progress;
    }
    progress.portDone = [form, &line](const PortResult& port) {
        if (form == ReportForm::Text) {
            line.erase();
            std::cout << portLine(port) << std::endl;
        }
        line.portDone(port);
    };
    progress.note = [&line](const std::string& note) {
        line.erase();
        std::cerr << "port-test: " << note << std::endl;
    };
    progress.paced = [&line](const TestPace& pace) { line.paced(pace); };
    return progress;
}

void printReport(ReportForm form, const TestReport& report) {
    switch (form) {
    case ReportForm::Text:
        for (const auto& line : ipv6Lines(report)) {
            std::cout << line << "\n";
        }
        std::cout << summaryLine(report) << std::endl;
        break;
    case ReportForm::Json:
        std::cout << jsonReport(report) << std::flush;
        break;
    case ReportForm::Nagios:
        std::cout << nagiosLine(report) << std::flush;
        break;
    case ReportForm::Quiet:
        break;
    }
}

// A test that could not start still gives a monitor its status line and a script its object;
// people read the message, and what to do about it, on stderr.
int reportUnmade(const PortTestCommandLine& commandLine, const std::string& message,
                 const std::string& why, const std::string& hint) {
    std::cerr << "port-test: " << message << hint << std::endl;
    if (commandLine.form == ReportForm::Json || commandLine.form == ReportForm::Nagios) {
        const TestReport report{.server = commandLine.serverText,
                                .timeout = commandLine.settings.timeout,
                                .ports = {},
                                .reasons = {why},
                                .interruptedBy = {}};
        printReport(commandLine.form, report);
    }
    return exitCodeOf(TestReport{});
}

int runTest(const PortTestCommandLine& commandLine) {
    ProgressLine line(std::cerr, ::isatty(STDERR_FILENO) == 1);
    const TestReport report =
        runPortTest(commandLine.settings, progressFor(commandLine.form, line));
    line.erase();
    printReport(commandLine.form, report);
    if (!report.interruptedBy) {
        return exitCodeOf(report);
    }
    // A monitoring plugin's status is its exit code; anything else ends as the signal asked.
    if (commandLine.form == ReportForm::Nagios) {
        return nagiosExitCode(report);
    }
    InterruptSignals::endBy(*report.interruptedBy);
}

int runSip(const PortTestCommandLine& commandLine) {
    std::optional<int> interruptedBy;
    const SipCheckReport report = runSipCheckFromTerminal(*commandLine.sip, interruptedBy);
    switch (commandLine.form) {
    case ReportForm::Text:
        std::cout << sipTextReport(report) << std::flush;
        break;
    case ReportForm::Json:
        std::cout << sipJsonReport(report) << std::flush;
        break;
    case ReportForm::Nagios:
        std::cout << sipNagiosLine(report) << std::flush;
        break;
    case ReportForm::Quiet:
        break;
    }
    if (interruptedBy && commandLine.form != ReportForm::Nagios) {
        InterruptSignals::endBy(*interruptedBy);
    }
    return static_cast<int>(verdictOf(report));
}

// The NAT check instead of the port test, reported in the form asked for.
int runNat(const PortTestCommandLine& commandLine) {
    const NatRunReport run =
        runNatFromTerminal(*commandLine.nat, std::cerr,
                           commandLine.form != ReportForm::Quiet && ::isatty(STDERR_FILENO) == 1);
    switch (commandLine.form) {
    case ReportForm::Text:
        for (const auto& line : natReportLines(run.report)) {
            std::cout << line << "\n";
        }
        std::cout << std::flush;
        break;
    case ReportForm::Json:
        std::cout << natJsonReport(run) << std::flush;
        break;
    case ReportForm::Nagios:
        std::cout << natNagiosLine(run) << std::flush;
        return natNagiosExitCode(run);
    case ReportForm::Quiet:
        break;
    }
    if (run.interruptedBy) {
        InterruptSignals::endBy(*run.interruptedBy);
    }
    return natExitCode(run);
}

} // namespace

int main(int argc, char** argv) {
    InterruptSignals::install();
    // A reader of our output that goes away must not kill the test: writes to it fail instead.
    std::signal(SIGPIPE, SIG_IGN);
    PortTestCommandLine commandLine;
    try {
        commandLine = parsePortTestCommandLine({argv + 1, argv + argc});
        if (commandLine.error) {
            return reportUnmade(commandLine, *commandLine.error,
                                "Bad command line: " + *commandLine.error,
                                "\nTry 'port-test --help'.");
        }
        switch (commandLine.action) {
        case PortTestCommandLine::Action::ShowHelp:
            std::cout << portTestUsage();
            return 0;
        case PortTestCommandLine::Action::ShowVersion:
            std::cout << "port-test " << BuildSettings::Version << std::endl;
            return 0;
        case PortTestCommandLine::Action::Run:
            break;
        }
        return commandLine.sip   ? runSip(commandLine)
               : commandLine.nat ? runNat(commandLine)
                                 : runTest(commandLine);
    } catch (const std::exception& error) {
        return reportUnmade(commandLine, error.what(), error.what(), "");
    }
}
