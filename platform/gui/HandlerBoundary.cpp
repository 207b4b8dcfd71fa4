/*
 * Rethrows the exception being handled to sort it by type, then shows an error box for all but
 * EAbort.
 */
#include "HandlerBoundary.h"

#include "Application.h"
#include "MessageDialog.h"
#include "PlatformErrors.h"

namespace {

// A full stop is appended when the message's last character sorts after ".".
QString errorBoxText(const QString& message) {
    // "Failed" becomes "Failed.", while "Failed!" stays, as "!" sorts before the full stop.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showError(const QString& message) {
    MessageDialog::error(Application::title(), errorBoxText(message));
}

} // namespace

void HandlerBoundary::answerCaughtException() {
    try {
        // With no exception being handled, this would call std::terminate.
        throw;
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
        showError(QString::fromUtf8(error.what()));
    } catch (...) {
        showError(QStringLiteral("Unknown exception"));
    }
}
