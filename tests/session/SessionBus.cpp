#include "SessionBus.h"

#include <stdexcept>

namespace {

constexpr int StartLimitMs = 10000;

} // namespace

SessionBus::SessionBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(StartLimitMs))
        throw std::runtime_error("dbus-daemon did not start (Debian package dbus-daemon): " +
                                 daemon_.errorString().toStdString());
    while (!daemon_.canReadLine()) {
        if (!daemon_.waitForReadyRead(StartLimitMs))
            throw std::runtime_error("dbus-daemon named no address: " +
                                     daemon_.readAllStandardError().toStdString());
    }
    address_ = QString::fromLatin1(daemon_.readLine()).trimmed();
}

// The bus daemon ends the services it started (the accessibility bus) when it goes.
SessionBus::~SessionBus() {
    daemon_.terminate();
    if (!daemon_.waitForFinished(StartLimitMs)) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}
