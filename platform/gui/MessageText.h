#pragma once

#include <QPlainTextEdit>

// The message of a message box: plain text that breaks anywhere, even inside a word that is
// wider than the box, and scrolls once it is taller than two thirds of the screen. A box's own
// label breaks only between words, so a long word typed by the user was cut off.
class MessageText : public QPlainTextEdit {
public:
    explicit MessageText(const QString& text, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }
};
