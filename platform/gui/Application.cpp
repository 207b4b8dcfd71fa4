#include "Application.h"

#include "MessageDialog.h"
#include "PlatformErrors.h"

#include <QFileInfo>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
        showException(QString::fromUtf8(error.what()));
    } catch (...) {
        showException(QStringLiteral("Unknown exception"));
    }
    return false;
}

QString Application::title() const {
    return QFileInfo(applicationFilePath()).completeBaseName();
}

QString Application::errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void Application::showException(const QString& message) {
    MessageDialog::error(title(), errorBoxText(message));
}
