#include "ContextMenuChoice.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

// The menu opens inside the event's handler, so a timer of its own loop reads it; the timer goes
// with the function, so a menu that never opened leaves none behind.
QStringList chooseFromContextMenu(QWidget& widget, const QString& entry) {
    QWidget* target = &widget;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target))
        target = area->viewport();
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
        menu->close();
    });
    inMenu.start(0);
    const QPoint at(2, 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    return entries;
}
