#include "KeepOnScreen.h"

#include <QApplication>
#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

int keptInside(int start, int length, int areaStart, int areaEnd) {
    return std::max(areaStart, std::min(start, areaEnd - length));
}

QMargins frameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle != nullptr ? handle->frameMargins() : QMargins();
}

} // namespace

QPoint keptInside(const QRect& outer, const QRect& available) {
    return {
        keptInside(outer.x(), outer.width(), available.x(), available.x() + available.width()),
        keptInside(outer.y(), outer.height(), available.y(), available.y() + available.height())};
}

KeepOnScreen::KeepOnScreen(QWidget& window, QSize outerSize)
    : QObject(&window)
    , window_(window)
    , storedOuterSize_(outerSize) {
    window.installEventFilter(this);
}

void KeepOnScreen::install(QWidget& window, QSize outerSize) {
    new KeepOnScreen(window, outerSize);
}

// The stored outer size, or more where the frame that this window manager gave a window already
// (this one before, or another one, as one manager frames alike) makes the window larger.
QSize KeepOnScreen::outerSize() const {
    QMargins frame = frameOf(window_);
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (frame.isNull() && other != &window_ && other->isVisible())
            frame = frameOf(*other);
    return storedOuterSize_.expandedTo(window_.size().grownBy(frame));
}

bool KeepOnScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_ || event->type() != QEvent::Show || window_.screen() == nullptr)
        return false;
    // Still unmapped: the window appears at the place it is moved to now.
    const QRect outer(window_.pos(), outerSize());
    const QPoint inside = keptInside(outer, window_.screen()->availableGeometry());
    if (inside != outer.topLeft())
        window_.move(inside);
    return false;
}
