/*
 * Watches its parent through an event filter, noting pressed buttons and letting events continue,
 * since the base filter returns false.
 */
#include "PressRecorder.h"

#include <QMouseEvent>

PressRecorder::PressRecorder(QObject* watched)
    : QObject(watched) {
    watched->installEventFilter(this);
}

bool PressRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        seen.append(static_cast<QMouseEvent*>(event)->button());
    }
    return QObject::eventFilter(watched, event);
}
