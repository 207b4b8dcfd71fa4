#include "NoDisplayExit.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler forwardedHandler = nullptr;

// The display the X platform opens is the one DISPLAY names.
QByteArray triedDisplay() {
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        return QByteArrayLiteral("DISPLAY is not set");
    return QByteArrayLiteral("tried DISPLAY=\"") + qgetenv("DISPLAY") + '"';
}

// Qt reports a platform that cannot start as a fatal message from inside the application's
// constructor; ending here keeps it from aborting. Nothing else is running yet, so there is
// nothing to tidy, and _Exit skips the static destructors a half-made application cannot face.
void exitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        forwardedHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "port-tester: no display could be opened (%s)\n",
                 triedDisplay().constData());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

NoDisplayExit::NoDisplayExit()
    : previousHandler_(qInstallMessageHandler(exitOnFatal)) {
    // Qt gives its default handler when none was installed, so there is always one to forward to.
    forwardedHandler = previousHandler_;
}

NoDisplayExit::~NoDisplayExit() {
    qInstallMessageHandler(previousHandler_);
    forwardedHandler = nullptr;
}
