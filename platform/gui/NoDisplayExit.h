#pragma once

#include <QtGlobal>

// While it lives, Qt's failure to start its platform (no display could be opened) ends the program
// with one plain line on standard error naming the display that was tried, and exit code 1,
// instead of Qt's abort and its advice to reinstall. Meant to live across the construction of the
// application object only: later fatal errors keep Qt's own handling.
class NoDisplayExit {
public:
    NoDisplayExit();
    ~NoDisplayExit();
    NoDisplayExit(const NoDisplayExit&) = delete;
    NoDisplayExit& operator=(const NoDisplayExit&) = delete;

private:
    QtMessageHandler previousHandler_;
};
