#include "OpenLink.h"

#include <QDesktopServices>
#include <QUrl>

void OpenLink(const QString& link) {
    // Tolerant parsing keeps the text as given: a stray space or "%" is escaped for the desktop,
    // never dropped or trimmed. The desktop launcher gets the link as one argument, no shell.
    QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}
