/*
 * Keeps the settings in one function-local static; a re-read assigns to that same object, so
 * references handed out earlier show the new values.
 */
#include "CurrentRegionalSettings.h"

namespace {

RegionalSettings& cachedSettings() {
    static RegionalSettings settings = ReadRegionalSettings(QLocale());
    return settings;
}

} // namespace

const RegionalSettings& CurrentRegionalSettings() {
    return cachedSettings();
}

void RereadRegionalSettings() {
    cachedSettings() = ReadRegionalSettings(QLocale());
}
