#pragma once

#include <QProcessEnvironment>
#include <QString>

// Takes the D-Bus session away from a program that a test starts: the address names a socket that
// cannot exist (/dev/null is no directory), so Qt's accessibility bridge and desktop services
// reach no bus, the user's or one that libdbus would launch on the X display. A test that needs a
// bus gives the program one of its own.
inline void WithoutSessionBus(QProcessEnvironment& environment) {
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/dev/null/no-session-bus"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
}
