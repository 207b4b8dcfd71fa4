#pragma once

#include "RegionalSettings.h"

#include <ostream>

// Lets GoogleTest show both sides when two settings differ.
inline void PrintTo(const RegionalSettings& s, std::ostream* out) {
    const bool before = s.designatorPosition == RegionalSettings::DesignatorPosition::BeforeTime;
    *out << "{date " << s.shortDateFormat.toStdString() << " sep '" << s.dateSeparator.toStdString()
         << "' time sep '" << s.timeSeparator.toStdString() << "' leading zero "
         << s.leadingZeroInHours << " 12h " << s.twelveHourClock << " '"
         << s.amDesignator.toStdString() << "'/'" << s.pmDesignator.toStdString() << "' "
         << (before ? "before" : "after") << "}";
}
