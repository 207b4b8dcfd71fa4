/*
 * Delivers a right-click event straight to the widget and reads the menu from a zero-delay timer,
 * since a menu that runs its own event loop keeps sendEvent() from returning until it closes.
 */
#include "ContextMenu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

QStringList chooseFromContextMenu(QWidget& widget, const QString& entry) {
    QStringList entries;
    QTimer inMenu;
    inMenu.setSingleShot(true);
    QObject::connect(&inMenu, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!entry.isEmpty() && action->text() == entry)
                action->trigger();
        }
        // Closing the menu ends such a loop, so sendEvent() can return with the entries already
        // collected.
        menu->close();
    });
    inMenu.start(0);
    const QPoint at(2, 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &event);
    return entries;
}
