#pragma once

#include "RegionalSettings.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QString>

// One event-log line: "{timestamp} : {message}".
QString LogLine(const QDateTime& when, const RegionalSettings& settings, const QString& message);

// Adds the line at the end of the memo's text, wherever the caret was, so that it stands on a line
// of its own: after a line break (or into an empty memo) the line is followed by a line break;
// after text the user typed without one, a line break comes first and none after. The caret ends
// at the end of the text.
void AppendLogLine(QPlainTextEdit& memo, const QString& line);
