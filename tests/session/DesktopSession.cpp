#include "DesktopSession.h"

#include "NoSessionBus.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <stdexcept>

namespace {

// Limits against a hang only: a loaded machine may take its time.
constexpr int ClientLimitMs = 60000;
constexpr int WindowManagerLimitMs = 60000;
constexpr int PollMs = 20;

} // namespace

DesktopSession::DesktopSession(QSize screen)
    : display_(screen) {
    if (!home_.isValid())
        throw std::runtime_error("no temporary directory for the session");
    // openbox runs its start-up command once it manages the screen; a window mapped before that
    // may stay unmanaged (and unmapped) for good, so nothing starts until then.
    const QString ready = home_.filePath(QStringLiteral("window-manager-ready"));
    windowManager_.setProcessEnvironment(environment());
    windowManager_.start(QStringLiteral("openbox"),
                         {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                          QStringLiteral("touch ") + ready});
    if (!windowManager_.waitForStarted(WindowManagerLimitMs))
        throw std::runtime_error("openbox did not start (Debian package openbox): " +
                                 windowManager_.errorString().toStdString());
    const QDeadlineTimer deadline(WindowManagerLimitMs);
    while (!QFileInfo::exists(ready)) {
        if (deadline.hasExpired() || windowManager_.state() == QProcess::NotRunning)
            throw std::runtime_error("openbox did not take the screen: " +
                                     windowManager_.readAllStandardError().toStdString());
        QThread::msleep(PollMs);
    }
}

DesktopSession::~DesktopSession() {
    windowManager_.kill();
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
    WithoutSessionBus(environment);
    return environment;
}

QString DesktopSession::run(const QString& program, const QStringList& arguments) const {
    QProcess client;
    client.setProcessEnvironment(environment());
    client.start(program, arguments);
    const bool finished = client.waitForStarted() && client.waitForFinished(ClientLimitMs);
    if (!finished || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        client.kill();
        client.waitForFinished();
        throw std::runtime_error((program + ' ' + arguments.join(' ')).toStdString() +
                                 " failed: " + client.readAllStandardError().toStdString());
    }
    return QString::fromLocal8Bit(client.readAllStandardOutput()).trimmed();
}

QString DesktopSession::waitForWindow(const QString& title, QProcess& program) const {
    try {
        return run(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--sync"),
                    QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QLatin1Char('^') + title + QLatin1Char('$')})
            .section(QLatin1Char('\n'), 0, 0);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(error.what()) + "; the program " +
                                 (program.state() == QProcess::NotRunning ? "has ended" : "runs") +
                                 ", its errors: " + program.readAllStandardError().toStdString());
    }
}
