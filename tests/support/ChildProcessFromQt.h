#pragma once

#include "ChildProcess.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// ChildProcess for the tests that build their commands and environments with Qt's strings: the
// real program's on a desktop, X servers and clients, the session bus.

inline std::vector<std::string> CommandOf(const QString& program, const QStringList& arguments) {
    std::vector<std::string> command{program.toStdString()};
    for (const QString& argument : arguments)
        command.push_back(argument.toStdString());
    return command;
}

inline std::vector<std::string> VariablesOf(const QProcessEnvironment& environment) {
    std::vector<std::string> variables;
    for (const QString& variable : environment.toStringList())
        variables.push_back(variable.toStdString());
    return variables;
}

// Starts `command` in `environment`, its output and errors piped to this process for the test to
// read.
inline ChildProcess StartPiped(const std::vector<std::string>& command,
                               const QProcessEnvironment& environment) {
    return ChildProcess(command, {.output = ChildProcess::Piped,
                                  .errors = ChildProcess::Piped,
                                  .environment = VariablesOf(environment)});
}

// Starts a program a fixture needs, its output and errors piped. Throws std::runtime_error naming
// the Debian package that brings it when it cannot be started.
inline ChildProcess StartFromPackage(const std::vector<std::string>& command,
                                     const QProcessEnvironment& environment,
                                     const std::string& package) {
    try {
        return StartPiped(command, environment);
    } catch (const std::system_error& error) {
        throw std::runtime_error(command.at(0) + " did not start (Debian package " + package +
                                 "): " + error.what());
    }
}
