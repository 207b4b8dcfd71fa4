#pragma once

#include <string>
#include <string_view>

// Text with every control character written as an escape ("\n", "\t", "\r", "\x1B"), so that
// whatever a command line or a peer supplied stays on one line and moves no cursor.
std::string printable(std::string_view text);
