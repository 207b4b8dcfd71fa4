#pragma once

#include "ChildProcess.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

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
    // Any program with its arguments, the hosts file naming each of the server's addresses.
    LabProgram(const NetNamespace& host, const std::vector<std::string>& serverAddresses,
               const QStringList& command, QProcessEnvironment environment);

    // The messages of the log the driver printed ("memo:LogMemo"), without their timestamps.
    static QStringList logMessages(const QString& output);

    struct Ended {
        bool inTime;
        int exitCode;
        std::string output;
        std::string errors;
    };
    // Waits for it to end by itself; one still running after `timeoutMs` is killed and did not
    // end in time.
    Ended waitForEnd(int timeoutMs);
    // Reads its standard output until what it wrote holds `text` or `timeoutMs` passes without
    // more; what it has written so far (waitForEnd's output holds it too).
    std::string outputUntil(const std::string& text, int timeoutMs);

private:
    QTemporaryDir directory_;
    ChildProcess program_;
    std::string output_;
};
