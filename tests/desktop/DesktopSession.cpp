/*
 * Gives tests a desktop of their own: a display of the asked size, openbox managing it, and client
 * programs run against it. The constructor returns only after openbox has announced itself on the
 * root window, so run and waitForWindow start out on a managed screen. Openbox and the clients
 * alike get their variables from environment(), which ties them to this display and to a temporary
 * home. A program that does not start, fails or takes too long ends in a std::runtime_error.
 */
#include "DesktopSession.h"

#include <QDeadlineTimer>
#include <QThread>

#include <stdexcept>

namespace {

// Bounds a client's run once it has started; the wait for its start keeps Qt's default limit.
constexpr int ClientLimitMs = 20000;
constexpr int WindowManagerLimitMs = 10000;
constexpr int PollMs = 20;

} // namespace

DesktopSession::DesktopSession(QSize screen)
    : display_(screen) {
    if (!home_.isValid())
        throw std::runtime_error("no temporary directory for the session");
    windowManager_.setProcessEnvironment(environment());
    windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!windowManager_.waitForStarted(WindowManagerLimitMs))
        throw std::runtime_error("openbox did not start (Debian package openbox): " +
                                 windowManager_.errorString().toStdString());
    // A window manager that has taken the screen names itself on the root window.
    const QDeadlineTimer deadline(WindowManagerLimitMs);
    // xprop prints "window id" only once the property is set; a failing xprop throws out of run
    // and ends the wait at once.
    while (!run(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"))) {
        if (deadline.hasExpired())
            throw std::runtime_error("openbox did not take the screen: " +
                                     windowManager_.readAllStandardError().toStdString());
        QThread::msleep(PollMs);
    }
}

DesktopSession::~DesktopSession() {
    windowManager_.kill();
    // kill() does not wait, so this lets openbox end before the members it depends on are
    // destroyed.
    windowManager_.waitForFinished();
}

QProcessEnvironment DesktopSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The user's settings (openbox's, fontconfig's cache, ...) stay out of the session.
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    // A path inside the temporary home keeps clients off the surrounding desktop's session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home_.filePath(QStringLiteral("no-bus")));
    return environment;
}

QString DesktopSession::run(const QString& program, const QStringList& arguments) const {
    QProcess client;
    client.setProcessEnvironment(environment());
    client.start(program, arguments);
    const bool finished = client.waitForStarted() && client.waitForFinished(ClientLimitMs);
    if (!finished || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        // Ends a client that ran out of time, so that the stderr read below is complete; one that
        // has already exited is unaffected.
        client.kill();
        client.waitForFinished();
        throw std::runtime_error((program + ' ' + arguments.join(' ')).toStdString() +
                                 " failed: " + client.readAllStandardError().toStdString());
    }
    return QString::fromLocal8Bit(client.readAllStandardOutput()).trimmed();
}

// With --sync xdotool waits for a match, so a window that never shows ends in run's exception
// after 20 seconds. The title is used as a regular expression anchored at both ends: "Port" does
// not match "Port Test". Of several matching ids, one per line, the first is returned.
QString DesktopSession::waitForWindow(const QString& title) const {
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
        .section(QLatin1Char('\n'), 0, 0);
}
