#pragma once

#include <QDateTime>

// The local date and time, as QDateTime::currentDateTime() gives it, without reading the time
// zone again for every call: the zone's offset is looked up once per UTC second and kept for the
// rest of that second. Offsets change only on whole seconds, so a daylight-saving change shows
// from its first second on; a change of the zone itself (TZ or the system's zone file) shows from
// the next second.
QDateTime CurrentLocalTime();

// The same for a given instant (milliseconds since 1970-01-01 UTC).
QDateTime LocalTimeAt(qint64 msecsSinceEpoch);
