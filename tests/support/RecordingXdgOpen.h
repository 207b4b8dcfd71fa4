#pragma once

#include <QString>
#include <QTemporaryDir>

// A stand-in xdg-open in a folder of its own: put first on PATH, it records each link the program
// hands to the desktop, one a line.
class RecordingXdgOpen {
public:
    // Throws std::runtime_error when the stand-in cannot be written.
    RecordingXdgOpen();

    // The folder to put first on PATH.
    QString folder() const { return folder_.path(); }
    // The links recorded so far, each followed by a line break; waits up to `limitMs` for the
    // first one, as xdg-open is started detached and may write after the program has ended.
    QString waitForRecord(int limitMs) const;

private:
    QTemporaryDir folder_;
    QString record_;
};
