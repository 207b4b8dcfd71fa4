// The real program under a real window manager (openbox on Xvfb), driven as a user drives it: keys
// through the X server, windows minimised and covered through the window manager. View Log shows
// the log window where the user sees it: restored, on top and focused, in its place and size.
#include "ChildProcessFromQt.h"
#include "DesktopSession.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

namespace {

constexpr int SettleLimitMs = 10000;
constexpr int PollMs = 50;
constexpr std::chrono::milliseconds ProgramLimit{20000};

enum class Since { Minimised, Covered };

struct Case {
    const char* name;
    Since since;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

bool eventually(const std::function<bool()>& holds) {
    const QDeadlineTimer deadline(SettleLimitMs);
    while (!holds()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(PollMs);
    }
    return true;
}

// X window ids as xdotool prints them (decimal) and xprop (hexadecimal) compare as numbers.
qulonglong windowId(const QString& text) {
    return text.trimmed().toULongLong(nullptr, 0);
}

class Desktop {
public:
    explicit Desktop(const DesktopSession& session)
        : session_(session) {}

    void pressKeysIn(const QString& window, const QString& keys) const {
        session_.run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                      QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    }
    qulonglong activeWindow() const {
        return windowId(
            session_.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}));
    }
    // The window manager's stacking order, bottom to top; the last is on top.
    qulonglong topWindow() const {
        const QString list =
            session_.run(QStringLiteral("xprop"),
                         {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        return windowId(list.section(QLatin1Char(','), -1).section(QLatin1Char('#'), -1));
    }
    QString state(const QString& window) const {
        return session_
            .run(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")})
            .section(QStringLiteral("window state: "), 1)
            .section(QLatin1Char('\n'), 0, 0);
    }
    QString geometry(const QString& window) const {
        return session_
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
            .section(QStringLiteral("SCREEN"), 0, 0);
    }
    void minimise(const QString& window) const {
        session_.run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
    }

private:
    const DesktopSession& session_;
};

class ViewLog : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(ViewLog, ShowsTheLogWindowOnTopFocusedAndInItsPlace) {
    const DesktopSession session;
    const Desktop desktop(session);
    std::optional<ChildProcess> program;
    ASSERT_NO_THROW(program.emplace(StartPiped({PT_PORT_TESTER}, session.environment())));
    const QString mainWindow =
        session.waitForWindow(QStringLiteral("Olvarix Port Tester"), *program);
    desktop.pressKeysIn(mainWindow, QStringLiteral("alt+v"));
    const QString logWindow = session.waitForWindow(QStringLiteral("Log"), *program);
    ASSERT_TRUE(eventually([&] { return desktop.activeWindow() == windowId(logWindow); }));
    const QString placed = desktop.geometry(logWindow);

    if (GetParam().since == Since::Minimised) {
        desktop.minimise(logWindow);
        ASSERT_TRUE(eventually([&] { return desktop.state(logWindow) == "Iconic"; }));
    }
    // The main window comes to the front, over the log window where they overlap.
    session.run(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainWindow});
    ASSERT_TRUE(eventually([&] { return desktop.topWindow() == windowId(mainWindow); }));
    desktop.pressKeysIn(mainWindow, QStringLiteral("alt+v"));

    EXPECT_TRUE(eventually([&] { return desktop.state(logWindow) == "Normal"; }))
        << desktop.state(logWindow).toStdString();
    EXPECT_TRUE(eventually([&] { return desktop.topWindow() == windowId(logWindow); }));
    EXPECT_TRUE(eventually([&] { return desktop.activeWindow() == windowId(logWindow); }));
    // openbox animates a window back from its icon; where it ends is what counts.
    EXPECT_TRUE(eventually([&] { return desktop.geometry(logWindow) == placed; }))
        << desktop.geometry(logWindow).toStdString() << " instead of " << placed.toStdString();

    program->signal(SIGTERM);
    EXPECT_TRUE(program->waitFor(ProgramLimit));
}

INSTANTIATE_TEST_SUITE_P(LogWindow, ViewLog,
                         testing::Values(Case{"Minimised", Since::Minimised},
                                         Case{"BehindTheMainWindow", Since::Covered}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });
