/*
 * Starts Xvfb as a child process, learns its display name from its standard output, and ends it
 * through kill() or on destruction.
 */
#include "VirtualDisplay.h"

#include <stdexcept>

namespace {

constexpr int StartLimitMs = 10000;

} // namespace

VirtualDisplay::VirtualDisplay(QSize screen) {
    // -displayfd: the server picks a free display and writes its number to standard output.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    if (!server_.waitForStarted(StartLimitMs))
        throw std::runtime_error("Xvfb did not start (Debian package xvfb): " +
                                 server_.errorString().toStdString());
    // The output may arrive in pieces, so the loop goes on until a full line is there; each wait
    // has its own 10-second limit.
    while (!server_.canReadLine()) {
        if (!server_.waitForReadyRead(StartLimitMs))
            throw std::runtime_error("Xvfb named no display: " +
                                     server_.readAllStandardError().toStdString());
    }
    // The line "3" with its line feed becomes ":3".
    name_ = QLatin1Char(':') + QString::fromLatin1(server_.readLine()).trimmed();
}

VirtualDisplay::~VirtualDisplay() {
    kill();
}

void VirtualDisplay::kill() {
    // Lets the destructor follow a test's own kill() without a second attempt.
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.kill();
    server_.waitForFinished();
}
