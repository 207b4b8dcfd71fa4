#pragma once

#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <functional>
#include <vector>

// What a message box showed when it appeared.
struct CaughtBox {
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;                // the text of the label that displays the message
    Qt::TextFormat textFormat{}; // how that label interprets it
    QStringList buttons;         // button texts, in the box's order
    QString defaultButton;
    QString escapeButton;
    bool modal = false;
    QRect frame;  // the box's outer geometry on the screen
    QRect screen; // the available geometry of the box's screen
};

// While alive, watches for every QMessageBox that becomes visible anywhere in the application,
// records what it shows and then answers it from the box's own event loop (by default: presses
// OK). Tests call the code that opens boxes, then look at boxes().
class ModalBoxCatcher : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(QMessageBox&)>;

    explicit ModalBoxCatcher(Answer answer = &ModalBoxCatcher::pressOk);
    ~ModalBoxCatcher() override;

    const std::vector<CaughtBox>& boxes() const { return boxes_; }

    // Runs the event loop until `count` boxes have been caught; false if that takes longer than
    // `timeoutMs`.
    bool waitForBoxes(std::size_t count, int timeoutMs = 5000) const;

    static void pressOk(QMessageBox& box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void record(QMessageBox& box);

    Answer answer_;
    std::vector<CaughtBox> boxes_;
};
