#pragma once

#include <QObject>
#include <QPlainTextEdit>

// Scrolls a memo to its caret when the memo is next shown. Scrolling a hidden memo at every added
// line would lay out every new line of a window nobody sees; this defers it to the one show.
class ScrollToCaretOnShow : public QObject {
    Q_OBJECT
public:
    // Asks for the scroll at the memo's next show (one helper per memo, made at the first request).
    static void request(QPlainTextEdit& memo);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScrollToCaretOnShow(QPlainTextEdit& memo);

    QPlainTextEdit& memo_;
    bool pending_ = false;
};
