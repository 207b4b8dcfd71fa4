#pragma once

#include "SipCheckCases.h"

#include <QStringList>

// Whether `lines`, the check's findings as the user reads them in the log (or on a terminal),
// tell what the row must tell; each line that tells anything else is a failure.
void expectTold(const QStringList& lines, const SipCheckCase& row);
