#include "Application.h"
#include "BuildSettings.h"
#include "Icons.h"
#include "KeepOnScreen.h"
#include "NoDisplayExit.h"
#include "RegionalSettingsWatcher.h"
#include "Unit1.h"
#include "Unit2.h"

#include <optional>

// Creates the main window first, then the hidden log window, and runs the event loop until the
// main window closes. Both windows are destroyed when the loop has ended.
int main(int, char** argv) {
    // The tool takes no arguments: Qt gets the program name only, so options it would read from a
    // command line (-reverse, -stylesheet FILE, ...) change nothing.
    int argumentCount = 1;
    char* arguments[] = {argv[0], nullptr};
    // Where no display can be opened, the program says so and ends with 1 rather than aborting.
    std::optional<Application> started;
    {
        const NoDisplayExit noDisplayExit;
        started.emplace(argumentCount, arguments);
    }
    Application& application = *started;
    application.setApplicationVersion(QString::fromUtf8(BuildSettings::Version));
    application.setWindowIcon(Icons::mainIcon());
    // Timestamps follow the regional settings in force, also after the user changes them.
    RegionalSettingsWatcher regionalSettingsWatcher;
    application.installEventFilter(&regionalSettingsWatcher);

    TForm1 mainWindow;
    Form1 = &mainWindow;
    // At a large scale factor or on a small screen the stored places may not fit.
    KeepOnScreen::install(mainWindow, TForm1::StoredOuterSize);
    // Showing maps the main window at once; the hidden log window is created next, still before
    // the event loop runs, so it exists before any event can call for it.
    mainWindow.show();
    TLogForm logWindow;
    LogForm = &logWindow;
    KeepOnScreen::install(logWindow, TLogForm::StoredOuterSize);

    application.exec();
    return 0;
}
