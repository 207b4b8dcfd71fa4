#pragma once

#include "RegionalSettings.h"

// The settings in force, read from the default locale (QLocale(), the system's locale unless the
// program sets another default) at first use and kept until RereadRegionalSettings. GUI thread
// only.
const RegionalSettings& CurrentRegionalSettings();

void RereadRegionalSettings();
