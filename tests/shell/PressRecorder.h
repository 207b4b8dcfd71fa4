#pragma once

#include <QList>
#include <QObject>

// Records the mouse buttons of the presses that reach the watched object itself.
class PressRecorder : public QObject {
    Q_OBJECT

public:
    explicit PressRecorder(QObject* watched);

    const QList<Qt::MouseButton>& presses() const { return seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<Qt::MouseButton> seen;
};
