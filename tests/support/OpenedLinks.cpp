/*
 * Registers one object for a fixed scheme list on construction and unregisters the same list on
 * destruction, so both loops must share it.
 */
#include "OpenedLinks.h"

#include <QDesktopServices>

namespace {
const QStringList schemes{"file",   "ftp",  "gopher", "http", "https",
                          "mailto", "news", "telnet", "wais"};
}

OpenedLinks::OpenedLinks() {
    for (const QString& scheme : schemes) {
        // Qt calls the handler by this name, so open must remain a slot taking one QUrl.
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
}

OpenedLinks::~OpenedLinks() {
    for (const QString& scheme : schemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

void OpenedLinks::open(const QUrl& url) {
    // toString() decodes most percent escapes, so %20 is recorded as a space.
    opened.append(url.toString());
}
