#include "LocalClock.h"

namespace {

constexpr qint64 MsecsPerSecond = 1000;

// The UTC second a cached offset belongs to, and that offset. Each thread keeps its own.
struct CachedOffset {
    qint64 second = 0;
    int offsetSeconds = 0;
    bool valid = false;
};

qint64 secondOf(qint64 msecsSinceEpoch) {
    // Rounds towards the past, also before 1970.
    const qint64 second = msecsSinceEpoch / MsecsPerSecond;
    return msecsSinceEpoch % MsecsPerSecond < 0 ? second - 1 : second;
}

int offsetAt(qint64 msecsSinceEpoch) {
    thread_local CachedOffset cache;
    const qint64 second = secondOf(msecsSinceEpoch);
    if (!cache.valid || cache.second != second) {
        cache.offsetSeconds =
            QDateTime::fromMSecsSinceEpoch(second * MsecsPerSecond, Qt::LocalTime).offsetFromUtc();
        cache.second = second;
        cache.valid = true;
    }
    return cache.offsetSeconds;
}

} // namespace

QDateTime LocalTimeAt(qint64 msecsSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC,
                                          offsetAt(msecsSinceEpoch));
}

QDateTime CurrentLocalTime() {
    return LocalTimeAt(QDateTime::currentMSecsSinceEpoch());
}
