/*
 * Delivers each event through Qt's own notify and turns an exception that escapes it into an
 * answer and a result of false.
 */
#include "Application.h"

#include "HandlerBoundary.h"

#include <QFileInfo>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandlerBoundary::answerCaughtException();
    }
    return false;
}

QString Application::title() {
    return QFileInfo(applicationFilePath()).completeBaseName();
}
