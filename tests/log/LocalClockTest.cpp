#include "LocalClock.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <ctime>

namespace {

// Sets TZ for the test's life, restoring the former value after it.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
        : hadZone_(qEnvironmentVariableIsSet("TZ"))
        , former_(qgetenv("TZ")) {
        use(zone);
    }
    ~ZoneScope() {
        if (hadZone_) {
            qputenv("TZ", former_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

    static void use(const char* zone) {
        qputenv("TZ", zone);
        tzset();
    }

private:
    bool hadZone_;
    QByteArray former_;
};

qint64 utc(int year, int month, int day, int hour, int minute, int second, int msec = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC)
        .toMSecsSinceEpoch();
}

struct ClockCase {
    const char* zone;
    qint64 instant;
    QDate date;
    QTime time;
};

// The wall time Qt's own local conversion gives is the reference, and the expected values pin it.
TEST(LocalTimeAt, GivesTheWallTimeOfTheZoneAcrossDaylightSavingChanges) {
    const ClockCase cases[] = {
        // Berlin moves from +1 to +2 at 01:00 UTC on 30 March 2008, and back on 26 October.
        {"Europe/Berlin", utc(2008, 3, 30, 0, 59, 59, 999), {2008, 3, 30}, {1, 59, 59, 999}},
        {"Europe/Berlin", utc(2008, 3, 30, 1, 0, 0), {2008, 3, 30}, {3, 0, 0}},
        {"Europe/Berlin", utc(2008, 10, 26, 0, 59, 59), {2008, 10, 26}, {2, 59, 59}},
        {"Europe/Berlin", utc(2008, 10, 26, 1, 0, 0), {2008, 10, 26}, {2, 0, 0}},
        // New York: -5 to -4 at 07:00 UTC on 9 March 2008; the date differs from UTC's.
        {"America/New_York", utc(2008, 3, 9, 6, 59, 59), {2008, 3, 9}, {1, 59, 59}},
        {"America/New_York", utc(2008, 3, 9, 7, 0, 0, 1), {2008, 3, 9}, {3, 0, 0, 1}},
        {"America/New_York", utc(2008, 3, 7, 2, 5, 2), {2008, 3, 6}, {21, 5, 2}},
        // Lord Howe Island moves by half an hour: +10:30 to +11 at 15:30 UTC on 4 October 2008.
        {"Australia/Lord_Howe", utc(2008, 10, 4, 15, 29, 59), {2008, 10, 5}, {1, 59, 59}},
        {"Australia/Lord_Howe", utc(2008, 10, 4, 15, 30, 0), {2008, 10, 5}, {2, 30, 0}},
        {"UTC", utc(2008, 3, 7, 21, 5, 2, 250), {2008, 3, 7}, {21, 5, 2, 250}},
        // Before 1970 the second rounds to the past.
        {"Europe/Berlin", utc(1969, 12, 31, 22, 59, 59, 500), {1969, 12, 31}, {23, 59, 59, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QDateTime::fromMSecsSinceEpoch(c.instant, Qt::UTC)
                         .toString(Qt::ISODateWithMs)
                         .toStdString() +
                     " in " + c.zone);
        const ZoneScope zone(c.zone);
        const QDateTime local = LocalTimeAt(c.instant);
        const QDateTime reference = QDateTime::fromMSecsSinceEpoch(c.instant, Qt::LocalTime);
        EXPECT_EQ(local.date(), c.date);
        EXPECT_EQ(local.time(), c.time);
        EXPECT_EQ(reference.date(), c.date);
        EXPECT_EQ(reference.time(), c.time);
        EXPECT_EQ(local.toMSecsSinceEpoch(), c.instant);
    }
}

TEST(LocalTimeAt, ReadsTheZoneAgainInTheNextSecond) {
    const ZoneScope zone("Europe/Berlin");
    const qint64 instant = utc(2008, 3, 7, 20, 5, 2, 100);
    EXPECT_EQ(LocalTimeAt(instant).time(), QTime(21, 5, 2, 100));

    ZoneScope::use("America/New_York");
    // Within the same second the offset read for it stands; from the next second the new zone's.
    EXPECT_EQ(LocalTimeAt(instant + 800).time(), QTime(21, 5, 2, 900));
    EXPECT_EQ(LocalTimeAt(instant + 900).time(), QTime(15, 5, 3, 0));
    EXPECT_EQ(LocalTimeAt(instant + 900).date(), QDate(2008, 3, 7));
}

TEST(CurrentLocalTime, IsTheLocalTimeOfNow) {
    const ZoneScope zone("Asia/Kolkata");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QDateTime now = CurrentLocalTime();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(now.toMSecsSinceEpoch(), before);
    EXPECT_LE(now.toMSecsSinceEpoch(), after);
    const QDateTime reference = QDateTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch());
    EXPECT_EQ(now.date(), reference.date());
    EXPECT_EQ(now.time(), reference.time());
}

} // namespace
