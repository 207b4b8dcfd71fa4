#pragma once

#include "NoSessionBus.h"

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
