#include "EventLog.h"

#include "Timestamp.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

QString LogLine(const QDateTime& when, const RegionalSettings& settings, const QString& message) {
    return FormatTimestamp(when, settings) + QStringLiteral(" : ") + message;
}

void AppendLogLine(QPlainTextEdit& memo, const QString& line) {
    QTextDocument& document = *memo.document();
    // A text that ends with a line break, like an empty one, has an empty last block.
    const bool lastLineHasText = !document.lastBlock().text().isEmpty();
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lastLineHasText ? u'\n' + line : line + u'\n');
    memo.setTextCursor(cursor);
}
