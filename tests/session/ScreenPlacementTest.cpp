// The real program on a 1280 x 1024 screen under openbox, at scale factors 1 and 2: a window that
// fits keeps its stored place; one that would stand partly off the screen's free area moves just
// inside it.
#include "ChildProcessFromQt.h"
#include "DesktopSession.h"

#include <signal.h>

#include <QList>
#include <QMargins>
#include <QRect>
#include <QStringList>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

constexpr QSize Screen(1280, 1024);
constexpr std::chrono::milliseconds ProgramLimit{20000};

struct Window {
    const char* title;
    QPoint storedPlace;
    QSize storedClientSize;
    QSize storedOuterSize;
};

constexpr Window MainWindow{"Olvarix Port Tester", {233, 152}, {289, 217}, {297, 244}};
constexpr Window LogWindow{"Log", {367, 334}, {417, 212}, {425, 239}};

struct Case {
    const char* name;
    int scale;
    bool logWindowFits;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

// The numbers after the "=" of an xprop line: "_NET_WORKAREA(CARDINAL) = 0, 0, 1280, 1024".
QList<int> propertyNumbers(const QString& line) {
    QList<int> numbers;
    for (const QString& number : line.section('=', 1).split(',', Qt::SkipEmptyParts))
        numbers << number.trimmed().toInt();
    return numbers;
}

// A value of xdotool's shell output: "X=468".
int shellValue(const QString& output, const QString& key) {
    for (const QString& line : output.split('\n'))
        if (line.startsWith(key + '='))
            return line.section('=', 1).toInt();
    return -1;
}

// A window on the screen, in pixels: its client area and the frame openbox drew around it.
struct Placed {
    QRect client;
    QMargins frame;

    QRect outer() const { return client.marginsAdded(frame); }
};

Placed placed(const DesktopSession& session, const QString& window) {
    const QString client =
        session.run(QStringLiteral("xdotool"),
                    {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    // Left, right, top, bottom.
    const QList<int> frame = propertyNumbers(
        session.run(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}));
    if (frame.size() != 4)
        return {};
    return {QRect(shellValue(client, QStringLiteral("X")), shellValue(client, QStringLiteral("Y")),
                  shellValue(client, QStringLiteral("WIDTH")),
                  shellValue(client, QStringLiteral("HEIGHT"))),
            QMargins(frame[0], frame[2], frame[1], frame[3])};
}

QRect workArea(const DesktopSession& session) {
    const QList<int> area = propertyNumbers(session.run(
        QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")}));
    return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
}

class ScreenPlacement : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(ScreenPlacement, KeepsStoredPlacesThatFitAndMovesOthersJustInside) {
    const int scale = GetParam().scale;
    const DesktopSession session(Screen);
    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    std::optional<ChildProcess> program;
    ASSERT_NO_THROW(program.emplace(StartPiped({PT_PORT_TESTER}, environment)));
    const QString mainWindow =
        session.waitForWindow(QString::fromLatin1(MainWindow.title), *program);
    session.run(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainWindow,
                 QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                 QStringLiteral("alt+v")});
    const QString logWindow = session.waitForWindow(QString::fromLatin1(LogWindow.title), *program);

    const QRect area = workArea(session);
    ASSERT_FALSE(area.isEmpty());
    struct Shown {
        const Window& window;
        QString id;
        bool fits;
    };
    for (const Shown& shown : {Shown{MainWindow, mainWindow, true},
                               Shown{LogWindow, logWindow, GetParam().logWindowFits}}) {
        SCOPED_TRACE(shown.window.title);
        const Placed window = placed(session, shown.id);
        const QRect outer = window.outer();
        EXPECT_TRUE(area.contains(outer))
            << outer.x() << ',' << outer.y() << ' ' << outer.width() << 'x' << outer.height();
        if (shown.fits) {
            // Qt asks for the stored outer corner before openbox has framed the window, and
            // openbox puts the frame one border and title in from it: where it always stood.
            EXPECT_EQ(outer.topLeft(), shown.window.storedPlace * scale +
                                           QPoint(window.frame.left(), window.frame.top()));
        } else {
            // Just inside: in from the edges it crossed by no more than the stored frame (which
            // keeps it in before openbox's frame is known) is larger than openbox's.
            const QSize allowance =
                (shown.window.storedOuterSize - shown.window.storedClientSize) * scale;
            EXPECT_LE(area.right() - outer.right(), allowance.width());
            EXPECT_LE(area.bottom() - outer.bottom(), allowance.height());
        }
    }

    program->signal(SIGTERM);
    EXPECT_TRUE(program->waitFor(ProgramLimit));
}

INSTANTIATE_TEST_SUITE_P(OnA1280x1024Screen, ScreenPlacement,
                         testing::Values(Case{"AtScale1", 1, true}, Case{"AtScale2", 2, false}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });
