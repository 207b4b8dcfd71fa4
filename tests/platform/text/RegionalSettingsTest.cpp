#include "RegionalSettings.h"
#include "RegionalSettingsPrinter.h"

#include <gtest/gtest.h>

namespace {

using Position = RegionalSettings::DesignatorPosition;

RegionalSettings settings(QString date, QString dateSeparator, QString timeSeparator,
                          bool leadingZero, bool twelveHour, QString am, QString pm,
                          Position position = Position::AfterTime) {
    return {date, dateSeparator, timeSeparator, leadingZero, twelveHour, am, pm, position};
}

struct LocaleCase {
    const char* locale;
    RegionalSettings expected;
};

TEST(RegionalSettings, ReadsTheSettingsOfRealLocales) {
    const LocaleCase cases[] = {
        {"en_US", settings("M/d/yy", "/", ":", false, true, "AM", "PM")},
        {"de_DE", settings("dd/MM/yy", ".", ":", true, false, "AM", "PM")},
        {"en_GB", settings("dd/MM/yyyy", "/", ":", true, false, "am", "pm")},
        {"fi_FI", settings("d/M/yyyy", ".", ".", false, false, "ap.", "ip.")},
        {"ko_KR",
         settings("yy/M/d.", ". ", ":", false, true, "오전", "오후", Position::BeforeTime)},
        {"bg_BG", settings("d/MM/yy' г.'", ".", ":", false, false, "пр.об.", "сл.об.")},
        {"fr_CA", settings("yyyy/MM/dd", "-", " h ", true, false, "a.m.", "p.m.")},
        {"ar_EG", settings("d/M/yyyy", "\u200F/", ":", false, true, "ص", "م")},
        // A month name cannot be written from the numeric settings: the date falls back.
        {"C", settings("m/d/yy", "/", ":", true, false, "AM", "PM")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(ReadRegionalSettings(QLocale(QString::fromLatin1(c.locale))), c.expected);
    }
}

struct FormatCase {
    const char* date;
    const char* time;
    const char* am;
    const char* pm;
    RegionalSettings expected;
};

TEST(RegionalSettings, MapsFormatsAndFallsBackOnWhatCannotBeRead) {
    const FormatCase cases[] = {
        {"", "", "", "", settings("m/d/yy", "/", ":", false, false, "am", "pm")},
        {"dddd, d. MMMM yyyy", "H:mm", "AM", "PM",
         settings("m/d/yy", "/", ":", false, false, "AM", "PM")},
        {"yyyyMMdd", "HHmm", "AM", "PM", settings("yyyyMMdd", "/", ":", true, false, "AM", "PM")},
        {"dd 'de' MM 'de' yyyy", "h 'o''clock' AP", "am", "pm",
         settings("dd/MM/yyyy", " de ", ":", false, true, "AM", "PM")},
        {"d.M.yy 'o''k/'", "hh.mm ap", "AM", "",
         settings("d/M/yy' o''k/'", ".", ".", true, true, "am", "pm")},
        {"M-d-yyyy", "HH:mm AP", "AM", "PM",
         settings("M/d/yyyy", "-", ":", true, false, "AM", "PM")},
        {"d/M/yy", "A h:mm", "Vorm.", "Nachm.",
         settings("d/M/yy", "/", ":", false, true, "VORM.", "NACHM.", Position::BeforeTime)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " | " + c.time);
        EXPECT_EQ(RegionalSettingsFromFormats(QString::fromUtf8(c.date), QString::fromUtf8(c.time),
                                              QString::fromUtf8(c.am), QString::fromUtf8(c.pm)),
                  c.expected);
    }
}

} // namespace
