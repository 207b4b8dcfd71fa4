/*
 * Checks the text FormatTimestamp makes of a date and time under given regional settings. A table
 * of cases starts from US, German or empty settings, changes single fields on a copy and compares
 * the result with a literal. A second test takes the settings from real locales through
 * ReadRegionalSettings and compares the date with the one QLocale writes itself.
 */
#include "Timestamp.h"

#include <gtest/gtest.h>

namespace {

using Position = RegionalSettings::DesignatorPosition;

RegionalSettings usSettings() {
    // The values go in by position: date format, date separator, time separator, leading zero in
    // hours, twelve-hour clock, the two designators and their place. A reordering of the struct's
    // fields would silently swap the two flags.
    return {"M/d/yyyy", "/", ":", false, true, "AM", "PM", Position::AfterTime};
}

RegionalSettings germanSettings() {
    // The slash in the format stands for the date separator, so dd/MM/yyyy with "." gives
    // 07.03.2008.
    return {"dd/MM/yyyy", ".", ":", true, false, "AM", "PM", Position::AfterTime};
}

// Takes the settings by value, so a case changes only its own copy.
RegionalSettings with(RegionalSettings settings, auto change) {
    change(settings);
    return settings;
}

// Day 7 and month 3 have one digit each and differ, so both padding and field order show in the
// result.
QDateTime at(int hour, int minute, int second, int msec = 0) {
    return QDateTime(QDate(2008, 3, 7), QTime(hour, minute, second, msec));
}

struct TimestampCase {
    const char* name;
    RegionalSettings settings;
    QDateTime when;
    const char* expected;
};

TEST(FormatTimestamp, FollowsTheRegionalSettings) {
    const auto designatorBefore = [](auto& s) { s.designatorPosition = Position::BeforeTime; };
    const auto leadingZero = [](auto& s) { s.leadingZeroInHours = true; };
    const auto noLeadingZero = [](auto& s) { s.leadingZeroInHours = false; };
    // Only a time whose hour, minute and second are all zero is left out: 00:00:00.250 gives the
    // bare date, while 00:00:01 gives date and time. Milliseconds are cut, not rounded, so
    // 21:05:02.999 still reads 21:05:02.
    const TimestampCase cases[] = {
        {"12-hour, designator after", usSettings(), at(21, 5, 2), "3/7/2008 9:05:02 PM"},
        {"24-hour, leading zero", germanSettings(), at(21, 5, 2), "07.03.2008 21:05:02"},
        {"midnight gives the date alone", germanSettings(), at(0, 0, 0, 250), "07.03.2008"},
        {"a second past midnight", germanSettings(), at(0, 0, 1), "07.03.2008 00:00:01"},
        {"the last millisecond of a second", germanSettings(), at(21, 5, 2, 999),
         "07.03.2008 21:05:02"},
        {"the next second", germanSettings(), at(21, 5, 3), "07.03.2008 21:05:03"},
        {"the same time a day later", germanSettings(),
         QDateTime(QDate(2008, 3, 8), QTime(21, 5, 3)), "08.03.2008 21:05:03"},
        {"12-hour midnight hour is 12 AM", usSettings(), at(0, 0, 1), "3/7/2008 12:00:01 AM"},
        {"noon is 12 PM", usSettings(), at(12, 0, 0), "3/7/2008 12:00:00 PM"},
        {"last second before noon", usSettings(), at(11, 59, 59), "3/7/2008 11:59:59 AM"},
        {"designator before", with(usSettings(), designatorBefore), at(9, 5, 2),
         "3/7/2008 AM 9:05:02"},
        {"12-hour with leading zero", with(usSettings(), leadingZero), at(21, 5, 2),
         "3/7/2008 09:05:02 PM"},
        {"24-hour without leading zero", with(germanSettings(), noLeadingZero), at(7, 8, 9),
         "07.03.2008 7:08:09"},
        {"own time separator", with(germanSettings(), [](auto& s) { s.timeSeparator = "."; }),
         at(21, 5, 2), "07.03.2008 21.05.02"},
        {"fallbacks: m/d/yy, colon", RegionalSettings{}, at(21, 5, 2), "3/7/08 21:05:02"},
        {"fallback designators",
         with(RegionalSettings{}, [](auto& s) { s.twelveHourClock = true; }), at(9, 5, 2),
         "3/7/08 9:05:02 am"},
        {"two-digit year keeps its zero", RegionalSettings{},
         QDateTime(QDate(2001, 1, 5), QTime(0, 0)), "1/5/01"},
        {"every / is the separator, year first",
         with(RegionalSettings{},
              [](auto& s) {
                  // Lower-case mm means the month here too, hence 03 although the minute is 0.
                  s.shortDateFormat = "yyyy/mm/dd";
                  s.dateSeparator = "-";
              }),
         at(0, 0, 0), "2008-03-07"},
        {"quoted text stands as written",
         with(RegionalSettings{},
              [](auto& s) {
                  // Within the quotes a doubled quote gives one quote, and the slash and the d are
                  // plain text. Outside them d/MM/yy becomes 7.03.08.
                  s.shortDateFormat = "d/MM/yy' o''k/d'";
                  s.dateSeparator = ".";
              }),
         at(0, 0, 0), "7.03.08 o'k/d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatTimestamp(c.when, c.settings).toStdString(), c.expected);
    }
}

// The settings read from a locale write its dates the way the locale itself does (in Western
// digits, so no locale with digits of its own is listed).
TEST(FormatTimestamp, WritesDatesAsTheLocaleDoes) {
    const QDate date(2008, 3, 7);
    for (const char* name :
         {"en_US", "de_DE", "en_GB", "fi_FI", "ko_KR", "bg_BG", "fr_CA", "ja_JP", "hu_HU"}) {
        SCOPED_TRACE(name);
        const QLocale locale(QString::fromLatin1(name));
        // Midnight leaves only the date in the timestamp, which makes it comparable with the
        // locale's short date.
        EXPECT_EQ(FormatTimestamp(QDateTime(date, QTime(0, 0)), ReadRegionalSettings(locale))
                      .toStdString(),
                  locale.toString(date, QLocale::ShortFormat).toStdString());
    }
}

} // namespace
