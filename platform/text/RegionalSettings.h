#pragma once

#include <QLocale>
#include <QString>

// The user's regional settings that shape a timestamp. The defaults are the fallbacks used for
// whatever cannot be read from the system.
struct RegionalSettings {
    enum class DesignatorPosition { AfterTime, BeforeTime };

    // A numeric date picture: d/dd day, m/mm month, yy/yyyy year (letters in either case), text
    // in single quotes as it stands, and "/" for the date separator. "m/d/yy" is month and day
    // without leading zeros and a two-digit year.
    QString shortDateFormat = QStringLiteral("m/d/yy");
    QString dateSeparator = QStringLiteral("/");
    QString timeSeparator = QStringLiteral(":");
    bool leadingZeroInHours = false;
    bool twelveHourClock = false;
    QString amDesignator = QStringLiteral("am");
    QString pmDesignator = QStringLiteral("pm");
    DesignatorPosition designatorPosition = DesignatorPosition::AfterTime;

    bool operator==(const RegionalSettings&) const = default;
};

// Maps a locale's Qt formats (QLocale::dateFormat and QLocale::timeFormat, short form) and its
// AM/PM texts to the settings. A date format with fields other than numeric day, month and year
// falls back as a whole; so does the time separator when no text joins hours and minutes, and an
// empty designator.
RegionalSettings RegionalSettingsFromFormats(const QString& shortDateFormat,
                                             const QString& shortTimeFormat, const QString& amText,
                                             const QString& pmText);

RegionalSettings ReadRegionalSettings(const QLocale& locale);
