#include "MessageText.h"

#include <QFontMetrics>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>

namespace {

constexpr QTextOption::WrapMode BreakAnywhere = QTextOption::WrapAtWordBoundaryOrAnywhere;

int screenWidth(const QWidget& widget) {
    return widget.screen()->availableGeometry().width();
}

int screenHeight(const QWidget& widget) {
    return widget.screen()->availableGeometry().height();
}

} // namespace

MessageText::MessageText(const QString& text, QWidget* parent)
    : QPlainTextEdit(text, parent) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setWordWrapMode(BreakAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Drawn on the box's background, as a label is.
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The height of the whole text broken at `width`, at most two thirds of the screen.
int MessageText::heightForWidth(int width) const {
    QTextDocument layout;
    layout.setDefaultFont(font());
    layout.setDocumentMargin(document()->documentMargin());
    QTextOption option;
    option.setWrapMode(BreakAnywhere);
    layout.setDefaultTextOption(option);
    layout.setPlainText(toPlainText());
    layout.setTextWidth(width - 2 * frameWidth());
    const int whole = static_cast<int>(layout.size().height()) + 2 * frameWidth() + 1;
    return std::min(whole, screenHeight(*this) * 2 / 3);
}

// As wide as the text on one line, at most half the screen; the box then widens as far as it
// allows and breaks the text there.
QSize MessageText::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const int oneLine = metrics.horizontalAdvance(toPlainText()) +
                        2 * static_cast<int>(document()->documentMargin()) + 2 * frameWidth() + 2;
    return {std::min(oneLine, screenWidth(*this) / 2), metrics.lineSpacing()};
}
