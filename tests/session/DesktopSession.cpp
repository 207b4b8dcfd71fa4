/*
 * Starts a window manager on a private X display, waits until it manages the screen, and then runs
 * X clients there. The window manager and the clients that run() starts get the same
 * environment(), which points at the display and at a temporary home. waitForWindow is built on
 * run and adds the state of the program under test to the error.
 */
#include "DesktopSession.h"

#include "ChildProcessFromQt.h"
#include "NoSessionBus.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <stdexcept>

namespace {

// Limits against a hang only: a loaded machine may take its time.
constexpr std::chrono::milliseconds ClientLimit{60000};
constexpr int WindowManagerLimitMs = 60000;
constexpr int PollMs = 20;

// Made by the window manager once it manages the screen.
QString readyFile(const QTemporaryDir& home) {
    return home.filePath(QStringLiteral("window-manager-ready"));
}

} // namespace

// display_, home_ and windowManager_ are built in the order they are declared, so
// startWindowManager finds the display and the folder ready.
DesktopSession::DesktopSession(QSize screen)
    : display_(screen)
    , windowManager_(startWindowManager()) {
    // openbox runs its start-up command once it manages the screen; a window mapped before that
    // may stay unmanaged (and unmapped) for good, so nothing starts until then.
    const QDeadlineTimer deadline(WindowManagerLimitMs);
    while (!QFileInfo::exists(readyFile(home_))) {
        // Looks at the process too, so a window manager that dies at once is reported without the
        // full 60 seconds passing.
        if (deadline.hasExpired() || windowManager_.ended())
            throw std::runtime_error("openbox did not take the screen: " +
                                     windowManager_.takeErrors());
        QThread::msleep(PollMs);
    }
}

ChildProcess DesktopSession::startWindowManager() const {
    if (!home_.isValid())
        throw std::runtime_error("no temporary directory for the session");
    return StartFromPackage(
        {"openbox", "--sm-disable", "--startup", "touch " + readyFile(home_).toStdString()},
        environment(), "openbox");
}

QProcessEnvironment DesktopSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The user's settings (openbox's, fontconfig's cache, ...) stay out of the session.
    environment.insert(QStringLiteral("HOME"), home_.path());
    // Set besides HOME, because an inherited XDG_CONFIG_HOME or XDG_CACHE_HOME takes precedence
    // over the folders under it.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    WithoutSessionBus(environment);
    return environment;
}

QString DesktopSession::run(const QString& program, const QStringList& arguments) const {
    const std::string command = (program + ' ' + arguments.join(' ')).toStdString();
    try {
        ChildProcess client = StartPiped(CommandOf(program, arguments), environment());
        const std::optional<ChildProcess::End> end = client.waitFor(ClientLimit);
        // end is empty when the client outlasts ClientLimit; a signal or a non-zero exit code
        // counts as failure too.
        if (!end || end->signal != 0 || end->code != 0)
            throw std::runtime_error(command + " failed: " + client.takeErrors());
        return QString::fromLocal8Bit(client.takeOutput()).trimmed();
    } catch (const std::system_error& error) {
        throw std::runtime_error(command + " failed: " + error.what());
    }
}

QString DesktopSession::waitForWindow(const QString& title, ChildProcess& program) const {
    try {
        // --sync makes xdotool wait for a match, so run's limit of 60 seconds bounds the wait. The
        // anchors keep a longer title that contains this one from matching, and section takes the
        // first id when several windows match.
        return run(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--sync"),
                    QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                    QLatin1Char('^') + title + QLatin1Char('$')})
            .section(QLatin1Char('\n'), 0, 0);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(error.what()) + "; the program " +
                                 (program.ended() ? "has ended" : "runs") +
                                 ", its errors: " + program.takeErrors());
    }
}
