// Runs the real program on a virtual X display and presses the web-site link; a stand-in xdg-open,
// first on PATH, records the link the desktop is asked to open.
#include "BuildSettings.h"
#include "ChildProcessFromQt.h"
#include "NoSessionBus.h"
#include "RecordingXdgOpen.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int ProgramTimeoutMs = 30000;
constexpr std::chrono::milliseconds ProgramTimeout{ProgramTimeoutMs};

} // namespace

TEST(OpenLinkInTheProgram, PressOnTheWebSiteLinkHandsItsLinkToXdgOpen) {
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    ASSERT_FALSE(xvfbRun.isEmpty()) << "xvfb-run is needed (Debian package xvfb)";
    const RecordingXdgOpen xdgOpen;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       xdgOpen.folder() + ':' + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No desktop of its own: the program falls back to xdg-open, as on a plain X session.
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    environment.remove(QStringLiteral("BROWSER"));
    WithoutSessionBus(environment);
    environment.insert(QStringLiteral("PT_DRIVE"),
                       QStringLiteral("press:LinkLabel1;wait:300;click:Exit"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":verify_asan_link_order=0"));

    std::optional<ChildProcess> program;
    ASSERT_NO_THROW(program.emplace(StartPiped(
        {xvfbRun.toStdString(), "-a", "env", "LD_PRELOAD=" PT_PROGRAM_DRIVER, PT_PORT_TESTER},
        environment)));
    const std::optional<ChildProcess::End> end = program->waitFor(ProgramTimeout);
    const std::string errors = program->takeErrors();
    ASSERT_TRUE(end) << errors;
    EXPECT_EQ(end->code, 0) << errors;

    const QString host = QString::fromUtf8(BuildSettings::TestServerHost);
    EXPECT_EQ(xdgOpen.waitForRecord(ProgramTimeoutMs).toStdString(),
              ("http://" + host + "/\n").toStdString())
        << errors;
}
