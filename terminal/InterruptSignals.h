#pragma once

#include <string>

// SIGINT, SIGTERM and SIGHUP end a test with its report, not in silence. From install() on, the
// first of them is written to a pipe that the test's event loop reads (readEnd()), and the
// signal's default action comes back at once: a second one ends the program at once, as a user
// pressing Ctrl-C twice expects.
namespace InterruptSignals {

// Early in main, before anything the user could wait for.
void install();

// The pipe's end to read the signal numbers from, one byte each; -1 before install().
int readEnd();

// "SIGINT", "SIGTERM", "SIGHUP".
std::string nameOf(int signal);

// Ends the program by `signal`'s default action, so that a shell or a parent sees what ended it.
[[noreturn]] void endBy(int signal);

} // namespace InterruptSignals
