#pragma once

#include "ChildProcess.h"

#include <QString>

// A D-Bus session bus of its own (Debian's dbus-daemon), for the programs one test starts: the
// accessibility bus and registry (at-spi2-core) are started on it on demand, as on a desktop.
class SessionBus {
public:
    // Throws std::runtime_error when the daemon does not start.
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The value for DBUS_SESSION_BUS_ADDRESS.
    QString address() const { return address_; }

private:
    ChildProcess daemon_;
    QString address_;
};
