#include "EventLog.h"

#include "ScrollToCaretOnShow.h"
#include "Timestamp.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

bool caretAtEnd(const QPlainTextEdit& memo, int end) {
    const QTextCursor caret = memo.textCursor();
    return !caret.hasSelection() && caret.position() == end;
}

} // namespace

QString LogLine(const QDateTime& when, const RegionalSettings& settings, const QString& message) {
    return FormatTimestamp(when, settings) + QStringLiteral(" : ") + message;
}

void AppendLogLine(QPlainTextEdit& memo, const QString& line) {
    QTextDocument& document = *memo.document();
    // A text that ends with a line break, like an empty one, has an empty last block (its length
    // counts only the block's end).
    const bool lastLineHasText = document.lastBlock().length() > 1;
    const int endPosition = document.characterCount() - 1;
    // A caret at the end moves along with text inserted there; only one elsewhere must be moved,
    // which lays the memo out.
    const bool caretFollows = caretAtEnd(memo, endPosition);
    QTextCursor end(&document);
    // Inside an edit block a cursor leaves its on-screen position unset, so neither placing it
    // (setPosition rather than movePosition) nor inserting lays out the new line.
    end.beginEditBlock();
    end.setPosition(endPosition);
    end.insertText(lastLineHasText ? u'\n' + line : line + u'\n');
    end.endEditBlock();
    if (!caretFollows) {
        memo.setTextCursor(end);
    } else if (memo.isVisible()) {
        memo.ensureCursorVisible();
    } else {
        ScrollToCaretOnShow::request(memo);
    }
}
