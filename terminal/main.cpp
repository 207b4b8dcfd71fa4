#include "JsonReport.h"
#include "NagiosReport.h"
#include "PortTestOptions.h"
#include "TextReport.h"

#include "BuildSettings.h"

#include <csignal>
#include <exception>
#include <iostream>

namespace {

// What the report form shows while the test runs: people see each port as its run ends, and the
// test's waits on stderr; the other forms print once, at the end.
PortTestProgress progressFor(ReportForm form) {
    PortTestProgress progress;
    if (form == ReportForm::Text) {
        progress.portDone = [](const PortResult& port) {
            std::cout << portLine(port) << std::endl;
        };
    }
    if (form != ReportForm::Quiet) {
        progress.note = [](const std::string& note) {
            std::cerr << "port-test: " << note << std::endl;
        };
    }
    return progress;
}

void printReport(ReportForm form, const TestReport& report) {
    switch (form) {
    case ReportForm::Text:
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

} // namespace

int main(int argc, char** argv) {
    // A reader of our output that goes away must not kill the test: writes to it fail instead.
    std::signal(SIGPIPE, SIG_IGN);
    const int couldNotTest = exitCodeOf(TestOutcome::CouldNotTest);
    try {
        const auto commandLine = parsePortTestCommandLine({argv + 1, argv + argc});
        if (commandLine.error) {
            std::cerr << "port-test: " << *commandLine.error << "\n"
                      << "Try 'port-test --help'." << std::endl;
            return couldNotTest;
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
        const TestReport report = runPortTest(commandLine.settings, progressFor(commandLine.form));
        printReport(commandLine.form, report);
        return exitCodeOf(outcomeOf(report));
    } catch (const std::exception& error) {
        std::cerr << "port-test: " << error.what() << std::endl;
        return couldNotTest;
    }
}
