#pragma once

#include "ChildProcess.h"

#include <QSize>
#include <QString>

// An X server of its own (Xvfb) on a display number it picks itself, for running the real program
// on a display that a test can take away.
class VirtualDisplay {
public:
    // One screen of that size, 24 bits deep. Throws std::runtime_error when the server does not
    // start.
    explicit VirtualDisplay(QSize screen = QSize(1024, 768));
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The value for DISPLAY, e.g. ":3".
    QString name() const { return name_; }
    // Kills the X server at once, as a crash or a lost session would, and waits until it is gone.
    void kill();

private:
    ChildProcess server_;
    QString name_;
};
