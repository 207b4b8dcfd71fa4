#include "RegionalSettingsWatcher.h"
#include "CurrentRegionalSettings.h"
#include "RegionalSettingsPrinter.h"

#include <QApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

// Changes the default locale (which the current settings are read from) and restores it.
class DefaultLocale {
public:
    DefaultLocale() = default;
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;
    ~DefaultLocale() {
        QLocale::setDefault(previous);
        RereadRegionalSettings();
    }

    void set(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }

private:
    QLocale previous;
};

void announceLocaleChange(QObject* receiver) {
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(receiver, &change);
}

TEST(RegionalSettingsWatcher, LocaleChangeMakesLaterReadsFollowTheNewSettings) {
    const RegionalSettings us = ReadRegionalSettings(QLocale("en_US"));
    const RegionalSettings german = ReadRegionalSettings(QLocale("de_DE"));
    const RegionalSettings british = ReadRegionalSettings(QLocale("en_GB"));
    // Each step below can only tell a kept from a re-read setting if the locales read apart.
    ASSERT_NE(us, german);
    ASSERT_NE(german, british);

    DefaultLocale locale;
    locale.set("en_US");
    RereadRegionalSettings();
    RegionalSettingsWatcher watcher;
    qApp->installEventFilter(&watcher);

    locale.set("de_DE");
    EXPECT_EQ(CurrentRegionalSettings(), us)
        << "the settings are kept until the system announces a change";

    announceLocaleChange(qApp);
    EXPECT_EQ(CurrentRegionalSettings(), german);

    locale.set("en_GB");
    announceLocaleChange(qApp);
    EXPECT_EQ(CurrentRegionalSettings(), british);
}

} // namespace
