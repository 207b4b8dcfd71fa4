#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <string>

class NetNamespace;

// The real program on a lab host, as a user there runs it. Its server host is the build-time
// `localhost`; the host's own hosts file names the lab's server so, as if the program had been
// built for it.
class LabProgram {
public:
    // Starts it with `environment`, whose LD_PRELOAD (the program driver) goes to the program
    // alone. Throws std::runtime_error when it does not start.
    LabProgram(const NetNamespace& host, const std::string& serverAddress,
               QProcessEnvironment environment);

    QProcess& process() { return program_; }

private:
    QTemporaryDir directory_;
    QProcess program_;
};
