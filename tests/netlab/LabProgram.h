#pragma once

#include <QProcess>
#include <QString>

class NetNamespace;
class QTemporaryDir;

// Starts the real program on a lab host, as a user there runs it, driven from inside its own
// event loop by `steps` (tests/support/ProgramDriver.cpp). Its server host is the build-time
// `localhost`; a hosts file of its own, in `directory` and mounted for the program alone, names
// the lab's server so, as if the program had been built for it. Fails the test when it does not
// start.
void startLabProgram(QProcess& program, const NetNamespace& host, const QString& steps,
                     const QTemporaryDir& directory);
