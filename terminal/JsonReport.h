#pragma once

#include "TestReport.h"

#include <string>

// The report for scripts: one JSON object with the server, the outcome and its exit code, each
// port's verdict, time and reason, and the reasons of the test as a whole.
std::string jsonReport(const TestReport& report);
