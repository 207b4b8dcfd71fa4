#pragma once

#include "NatCheck.h"
#include "PortTest.h"
#include "SipCheck.h"

#include <optional>
#include <string>
#include <vector>

// How the report is written.
enum class ReportForm {
    Text,   // a line per port and a summary, for people
    Json,   // one JSON object, for scripts
    Nagios, // one status line with performance data, for monitoring
    Quiet,  // nothing: the exit code says it
};

// What port-test's command line asks for, or why it cannot be run.
struct PortTestCommandLine {
    enum class Action { Run, ShowHelp, ShowVersion };

    Action action = Action::Run;
    PortTestSettings settings;
    // --sip: the SIP check instead of the ping test, for the one port named.
    std::optional<SipCheckSettings> sip;
    // With an error too: the form asked for, which reports the error as well.
    ReportForm form = ReportForm::Text;
    std::string serverText; // --server as given, or the default
    // With --nat: the NAT check to run instead of the port test.
    std::optional<NatCheckSettings> nat;
    std::optional<std::string> error;
};

// The server defaults to the build's test server host, on port 8585.
PortTestCommandLine parsePortTestCommandLine(const std::vector<std::string>& arguments);

// The text of --help, which the manual page is made from.
std::string portTestUsage();
