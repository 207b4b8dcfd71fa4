#pragma once

#include <QLabel>

// A label that sizes itself to its text, keeping its top-left corner; an empty label keeps the
// size of one blank. Its text is always plain text.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    // Hides QLabel::setText so that every change of text through a TLabel refits the size.
    void setText(const QString& text);

signals:
    // After each change of text made through setText.
    void textChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitToText();
};
