#include "RegionalSettingsWatcher.h"

#include "CurrentRegionalSettings.h"

#include <QCoreApplication>
#include <QEvent>

bool RegionalSettingsWatcher::eventFilter(QObject* watched, QEvent* event) {
    // The application passes the change on to every window as well; one re-read is enough.
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) {
        RereadRegionalSettings();
    }
    return QObject::eventFilter(watched, event);
}
