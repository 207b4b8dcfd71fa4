#pragma once

#include "Unit1.h"
#include "Unit2.h"

#include <chrono>
#include <functional>

// Both windows as the program creates them, offscreen, shared by every benchmark of the tool.
struct BenchForms {
    TForm1 mainWindow;
    TLogForm logWindow;
};

BenchForms& benchForms();

// Runs the GUI thread's event loop until `done` holds or the time is up; false on time-out.
bool runEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Closes any modal box a benchmark opens (a warning would otherwise wait for a user forever) and
// reports whether one was shown since the last call.
bool modalBoxShown();
