// The main window on a KDE desktop whose fonts are larger than the window's own (KDE's settings
// file, which Qt reads on the X platform): the window keeps its stated sizes, its text at 8 points
// and the status labels at 9 in a fixed-pitch face, whatever sizes the desktop sets.
#include "Application.h"
#include "Unit1.h"
#include "VirtualDisplay.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int WindowPointSize = 8;
constexpr int StatusPointSize = 9;
constexpr int DesktopFixedPointSize = 16;

// The desktop's general and fixed-pitch fonts, both well above the window's sizes.
const char* const KdeGlobals = "[General]\n"
                               "font=DejaVu Sans,14,-1,5,50,0,0,0,0,0\n"
                               "fixed=DejaVu Sans Mono,16,-1,5,50,0,0,0,0,0\n";

// The environment of a KDE session on `display`, with its settings in `configHome`, and no session
// bus (the KDE theme only warns without one), so that none is launched on this display.
void enterKdeSession(const VirtualDisplay& display, const QString& configHome) {
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    qputenv("KDE_SESSION_VERSION", "5");
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus");
    qunsetenv("AT_SPI_BUS_ADDRESS");
}

} // namespace

TEST(MainWindowOnAKdeDesktop, KeepsItsStatedFontSizes) {
    const VirtualDisplay display;
    const QTemporaryDir configHome;
    ASSERT_TRUE(configHome.isValid());
    QFile globals(configHome.filePath(QStringLiteral("kdeglobals")));
    ASSERT_TRUE(globals.open(QIODevice::WriteOnly) && globals.write(KdeGlobals) > 0);
    globals.close();
    enterKdeSession(display, configHome.path());
    int argumentCount = 1;
    char name[] = "desktop_font_sizes_test";
    char* arguments[] = {name, nullptr};
    const Application application(argumentCount, arguments);
    // The desktop's sizes reach the application; without that this test would show nothing.
    ASSERT_EQ(QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSize(),
              DesktopFixedPointSize);

    const TForm1 window;
    EXPECT_EQ(QFontInfo(window.font()).pointSize(), WindowPointSize);
    for (const TLabel* label : {window.Label1, window.Label2, window.Label3, window.Label4}) {
        SCOPED_TRACE(label->objectName().toStdString());
        const QFontInfo face(label->font());
        EXPECT_EQ(face.pointSize(), StatusPointSize) << face.family().toStdString();
        EXPECT_TRUE(face.fixedPitch()) << face.family().toStdString();
    }
}
