// Starts the real program where no display can be opened: no DISPLAY at all, and a display where no
// X server listens. It says so in one plain line naming the display, and ends with exit code 1.
#include "ChildProcessFromQt.h"

#include <signal.h>

#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr std::chrono::milliseconds ProgramTimeout{20000};

struct Ended {
    ChildProcess::End end;
    QString errors;
};

Ended startWithDisplay(const std::optional<QString>& display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The platform a desktop session gets when nothing chooses one: X.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    if (display)
        environment.insert(QStringLiteral("DISPLAY"), *display);
    // One that does not end in time is killed when program goes.
    ChildProcess program = StartPiped({PT_PORT_TESTER}, environment);
    const std::optional<ChildProcess::End> end = program.waitFor(ProgramTimeout);
    if (!end)
        return {{-1, SIGKILL}, QStringLiteral("did not end")};
    return {*end, QString::fromStdString(program.takeErrors())};
}

// No X server takes this number: they take the lowest free one.
const QString NoServer = QStringLiteral(":65535");

} // namespace

TEST(ProgramWithoutDisplay, SaysWhichDisplayCouldNotBeOpenedAndExitsWithOne) {
    struct Case {
        std::optional<QString> display;
        QString named;
    };
    for (const Case& row : {Case{std::nullopt, QStringLiteral("DISPLAY is not set")},
                            Case{NoServer, QStringLiteral("tried DISPLAY=\"%1\"").arg(NoServer)}}) {
        SCOPED_TRACE(row.named.toStdString());
        const Ended ended = startWithDisplay(row.display);

        // It exits, no signal ends it.
        EXPECT_EQ(ended.end.signal, 0) << ended.errors.toStdString();
        EXPECT_EQ(ended.end.code, 1) << ended.errors.toStdString();
        EXPECT_TRUE(ended.errors.contains(
            QStringLiteral("port-tester: no display could be opened (%1)\n").arg(row.named)))
            << ended.errors.toStdString();
        EXPECT_FALSE(ended.errors.contains(QStringLiteral("Reinstalling")))
            << ended.errors.toStdString();
    }
}
