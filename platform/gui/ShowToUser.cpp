#include "ShowToUser.h"

#include <QWidget>

void showToUser(QWidget& window) {
    // Dropping the minimised state maps the window again; the window manager restores it where
    // it was.
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}
