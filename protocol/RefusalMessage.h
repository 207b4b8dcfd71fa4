#pragma once

#include "RefusalNotice.h"

#include <string>

// What a user is told about a refusal: that the test server did not run the test, why, and when
// to try again. One English sentence or three, for a message box, a log line or a terminal.
std::string describeRefusal(const RefusalNotice& notice);
// The same for a refusal that came after some ports had passed: those passes stand.
std::string describeRefusalAfterPasses(const RefusalNotice& notice);
