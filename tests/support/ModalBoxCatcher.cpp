/*
 * Watches the whole application through an event filter on qApp. A message box's Show event only
 * queues a call, which later records the box and then hands it to the answer function. As exec()
 * blocks the code that opened the box, that call runs inside the box's own event loop, and the
 * records stay available afterwards.
 */
#include "ModalBoxCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

ModalBoxCatcher::ModalBoxCatcher(Answer answer)
    : answer_(std::move(answer)) {
    qApp->installEventFilter(this);
}

ModalBoxCatcher::~ModalBoxCatcher() {
    qApp->removeEventFilter(this);
}

bool ModalBoxCatcher::waitForBoxes(std::size_t count, int timeoutMs) const {
    return QTest::qWaitFor([&] { return boxes_.size() >= count; }, timeoutMs);
}

void ModalBoxCatcher::pressOk(QMessageBox& box) {
    // A box without an OK button is rejected instead, so its exec() still returns.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->click();
    else
        box.reject();
}

bool ModalBoxCatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            // Record and answer from inside the box's own loop, once it is laid out and placed:
            // closing it while it is still being shown would leave exec() waiting forever.
            QPointer<QMessageBox> guarded(box);
            QMetaObject::invokeMethod(
                this,
                [this, guarded] {
                    // The box may have been destroyed between its Show event and this queued call.
                    if (!guarded)
                        return;
                    // Recorded first, because the answer may close or change the box.
                    record(*guarded);
                    answer_(*guarded);
                },
                Qt::QueuedConnection);
        }
    }
    // The event is passed on, so the box still gets its Show event and appears normally.
    return QObject::eventFilter(watched, event);
}

void ModalBoxCatcher::record(QMessageBox& box) {
    CaughtBox caught;
    caught.caption = box.windowTitle();
    caught.icon = box.icon();
    // Qt gives the message label this object name; without such a label the text stays empty.
    if (const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        caught.text = label->text();
        caught.textFormat = label->textFormat();
    }
    for (QAbstractButton* button : box.buttons())
        caught.buttons << button->text();
    if (box.defaultButton())
        caught.defaultButton = box.defaultButton()->text();
    if (box.escapeButton())
        caught.escapeButton = box.escapeButton()->text();
    caught.modal = box.isModal();
    caught.frame = box.frameGeometry();
    if (box.screen())
        caught.screen = box.screen()->availableGeometry();
    boxes_.push_back(caught);
}
