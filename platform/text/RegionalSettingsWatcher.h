#pragma once

#include <QObject>

// Installed on the application object, it re-reads the regional settings when the system announces
// a locale change, so later timestamps follow the new settings.
class RegionalSettingsWatcher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
