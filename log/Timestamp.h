#pragma once

#include "RegionalSettings.h"

#include <QDateTime>
#include <QString>

// The timestamp of an event-log line: the date part from the short date picture, then, unless the
// time of day is exactly 00:00:00, one space and hours, minutes and seconds joined by the time
// separator, with the designator on a 12-hour clock. Milliseconds are not looked at. The last
// timestamp is kept per thread and given again while the second, the date and the settings stay.
QString FormatTimestamp(const QDateTime& when, const RegionalSettings& settings);
