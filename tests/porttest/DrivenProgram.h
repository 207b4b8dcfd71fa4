#pragma once

#include "NoSessionBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The environment that runs the real program with the program driver (tests/support/
// ProgramDriver.cpp) following `steps`.
inline QProcessEnvironment DrivenProgramEnvironment(const QString& steps) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PT_PROGRAM_DRIVER));
    environment.insert(QStringLiteral("PT_DRIVE"), steps);
    WithoutSessionBus(environment);
    // A sanitized build loads the driver before the sanitizer's runtime; that is harmless here.
    const QString sanitizerOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizerOptions + QStringLiteral(":verify_asan_link_order=0"));
    return environment;
}

// For a program started with QProcess (the lab's real-program test; a ChildProcess waits with
// waitFor() and is killed when it goes): waits for it to end; one still running after `timeoutMs`
// is killed, and false is given.
inline bool FinishedInTime(QProcess& program, int timeoutMs) {
    if (program.waitForFinished(timeoutMs))
        return true;
    program.kill();
    program.waitForFinished();
    return false;
}
