#pragma once

#include "ChildProcess.h"
#include "VirtualDisplay.h"

#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A desktop of its own for the real program: an X server (Xvfb) with a real window manager on it
// (openbox), and no session bus: the programs started here reach no D-Bus session but the one a
// test gives them.
class DesktopSession {
public:
    // Throws std::runtime_error when the X server or the window manager does not start.
    explicit DesktopSession(QSize screen = QSize(1024, 768));
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The environment of a program on this desktop: its display, the X platform, no session bus.
    QProcessEnvironment environment() const;
    // Runs an X client (xdotool, xprop, ...) on this display to its end and gives its standard
    // output, trimmed. Throws std::runtime_error when it fails or hangs.
    QString run(const QString& program, const QStringList& arguments) const;
    // The id of the window with exactly this title, once it is mapped. Throws when none appears,
    // with what `program` wrote to its standard error.
    QString waitForWindow(const QString& title, ChildProcess& program) const;

private:
    ChildProcess startWindowManager() const;

    VirtualDisplay display_;
    QTemporaryDir home_;
    ChildProcess windowManager_;
};
