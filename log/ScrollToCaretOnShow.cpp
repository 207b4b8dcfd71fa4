/*
 * Keeps one filter object per memo, found again among the memo's direct children, whose flag turns
 * repeated requests into a single scroll at the next show.
 */
#include "ScrollToCaretOnShow.h"

#include <QEvent>

ScrollToCaretOnShow::ScrollToCaretOnShow(QPlainTextEdit& memo)
    : QObject(&memo)
    , memo_(memo) {
    memo.installEventFilter(this);
}

void ScrollToCaretOnShow::request(QPlainTextEdit& memo) {
    auto* scroller = memo.findChild<ScrollToCaretOnShow*>(QString(), Qt::FindDirectChildrenOnly);
    if (scroller == nullptr) {
        scroller = new ScrollToCaretOnShow(memo);
    }
    scroller->pending_ = true;
}

bool ScrollToCaretOnShow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &memo_ && event->type() == QEvent::Show && pending_) {
        pending_ = false;
        memo_.ensureCursorVisible();
    }
    // The memo still gets the event itself.
    return false;
}
