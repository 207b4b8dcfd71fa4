/*
 * Builds a timestamp from a date, made by walking the picture run by run, and a time put together
 * from the settings. FormatTimestamp is the way in: it compares second, date and settings with a
 * record kept per thread and formats again only when one of them differs. Invalid dates and times
 * bypass that record, so they neither use nor replace it.
 */
#include "Timestamp.h"

#include "DateTimeFormatTokens.h"

namespace {

constexpr QChar Quote = u'\'';

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
}

// A run of one picture letter: d/dd day, m/mm month, y/yy two-digit year, longer four-digit year.
// Longer day and month runs name days and months, which these settings cannot write: they are
// copied as they stand.
QString dateField(QChar letter, qsizetype length, const QDate& date) {
    // Upper and lower case pick the same field. A copied run repeats its first letter, so "Ddd"
    // comes out as "DDD".
    switch (letter.toLower().unicode()) {
    case u'd':
        return length == 1   ? QString::number(date.day())
               : length == 2 ? twoDigits(date.day())
                             : QString(length, letter);
    case u'm':
        return length == 1   ? QString::number(date.month())
               : length == 2 ? twoDigits(date.month())
                             : QString(length, letter);
    default:
        // The year 2005 gives "05" for one or two letters and "2005" for three or more.
        return length <= 2 ? twoDigits(date.year() % 100)
                           : QStringLiteral("%1").arg(date.year(), 4, 10, QChar(u'0'));
    }
}

bool isDateLetter(QChar c) {
    const QChar lower = c.toLower();
    return lower == u'd' || lower == u'm' || lower == u'y';
}

QString datePart(const QDate& date, const RegionalSettings& settings) {
    const QString& picture = settings.shortDateFormat;
    QString out;
    qsizetype pos = 0;
    while (pos < picture.size()) {
        const QChar c = picture[pos];
        if (c == Quote) {
            // The walk goes on at the returned position, which must lie beyond pos or the loop
            // would not end.
            pos = ReadQuotedText(picture, pos, out);
        } else if (c == u'/') {
            out += settings.dateSeparator;
            ++pos;
        } else if (isDateLetter(c)) {
            // Case does not break a run: "dD" is one run of two letters.
            qsizetype end = pos + 1;
            while (end < picture.size() && picture[end].toLower() == c.toLower()) {
                ++end;
            }
            out += dateField(c, end - pos, date);
            pos = end;
        } else {
            out += c;
            ++pos;
        }
    }
    return out;
}

QString timePart(const QTime& time, const RegionalSettings& settings) {
    const bool twelveHour = settings.twelveHourClock;
    // On a 12-hour clock the hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour = twelveHour && time.hour() % 12 == 0 ? 12
                     : twelveHour                        ? time.hour() % 12
                                                         : time.hour();
    const QString hours = settings.leadingZeroInHours ? twoDigits(hour) : QString::number(hour);
    const QString clock = hours + settings.timeSeparator + twoDigits(time.minute()) +
                          settings.timeSeparator + twoDigits(time.second());
    if (!twelveHour) {
        return clock;
    }
    // Hour 0 takes the morning designator, noon the afternoon one.
    const QString& designator = time.hour() < 12 ? settings.amDesignator : settings.pmDesignator;
    return settings.designatorPosition == RegionalSettings::DesignatorPosition::BeforeTime
               ? designator + u' ' + clock
               : clock + u' ' + designator;
}

bool isMidnight(const QTime& time) {
    // 00:00:00.900 counts as midnight too, so the text stays the same for the whole second.
    return time.hour() == 0 && time.minute() == 0 && time.second() == 0;
}

QString formatTimestamp(const QDate& date, const QTime& time, const RegionalSettings& settings) {
    const QString datePicture = datePart(date, settings);
    if (isMidnight(time)) {
        return datePicture;
    }
    return datePicture + u' ' + timePart(time, settings);
}

// The last timestamp written, for the inputs it depends on: lines logged within one second share
// it, so only the first of them is formatted.
struct LastTimestamp {
    QDate date;
    // No valid time has second -1, so a thread's first valid call always formats.
    int secondOfDay = -1;
    RegionalSettings settings;
    QString text;
};

} // namespace

QString FormatTimestamp(const QDateTime& when, const RegionalSettings& settings) {
    thread_local LastTimestamp last;
    const QDate date = when.date();
    const QTime time = when.time();
    const int secondOfDay = time.msecsSinceStartOfDay() / 1000;
    if (!date.isValid() || !time.isValid()) {
        return formatTimestamp(date, time, settings);
    }
    if (secondOfDay != last.secondOfDay || date != last.date || !(settings == last.settings)) {
        // The settings are stored as a copy, so a later change to the caller's object is noticed
        // by the comparison above.
        last = {date, secondOfDay, settings, formatTimestamp(date, time, settings)};
    }
    return last.text;
}
