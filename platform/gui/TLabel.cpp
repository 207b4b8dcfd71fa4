/*
 * Keeps a label's size in step with its text: construction, setText and font changes all end in
 * fitToText, which measures and then resizes without moving the label.
 */
#include "TLabel.h"

#include <QEvent>
#include <QFontMetrics>

TLabel::TLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    fitToText();
}

// The same text again (a slot passed twice) keeps its fitted size: measuring lays the text out.
void TLabel::setText(const QString& text) {
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    fitToText();
    emit textChanged();
}

void TLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void TLabel::fitToText() {
    const QFontMetrics metrics(font());
    const QString measured = text().isEmpty() ? QStringLiteral(" ") : text();
    const QSize textSize = metrics.size(Qt::TextSingleLine, measured);
    const QMargins margins = contentsMargins();
    // contentsMargins() has a value per side, while margin() is one value for both, so it counts
    // twice: text 40 wide, side margins of 1 and margin 2 give 46.
    resize(textSize.width() + margins.left() + margins.right() + 2 * margin(),
           textSize.height() + margins.top() + margins.bottom() + 2 * margin());
}
