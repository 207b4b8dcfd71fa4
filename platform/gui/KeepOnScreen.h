#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window's outer frame `outer` stands inside `available`: its own place when it fits, else
// the nearest place just inside; a window larger than the area keeps its top and left edges in.
QPoint keptInside(const QRect& outer, const QRect& available);

// Keeps a top-level window's stored place where the window fits on the available area of its
// screen, and moves it just inside where it would stand partly off (a large scale factor, a small
// screen). Checked each time the window is shown, before it is mapped, so it never jumps; where
// the user moves it later is the user's.
class KeepOnScreen : public QObject {
public:
    // Watches the window for as long as it lives. `outerSize` is the stored outer size, frame
    // included: the window manager's frame is only known once it has framed the window.
    static void install(QWidget& window, QSize outerSize);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeepOnScreen(QWidget& window, QSize outerSize);

    QSize outerSize() const;

    QWidget& window_;
    QSize storedOuterSize_;
};
