/*
 * Builds context menu entries that start a forward through RouterCheck, then runs the menu and
 * deletes it.
 */
#include "ForwardMenu.h"

#include "RouterCheck.h"

#include <QMenu>

#include <memory>

QString ForwardMenu::actionText(std::uint16_t port) {
    return QStringLiteral("Forward UDP %1 to this computer").arg(port);
}

void ForwardMenu::addActions(QMenu& menu, RouterCheck& router,
                             const std::vector<std::uint16_t>& ports) {
    bool first = true;
    for (const std::uint16_t port : ports) {
        if (router.busy() || !router.canForward(port))
            continue;
        // Decided at the first entry really added, so a menu with no port to offer gets no stray
        // separator.
        if (first && !menu.isEmpty())
            menu.addSeparator();
        first = false;
        // The menu is the connection's context, so the connection ends with it; `router` is held
        // by reference and must outlive the menu.
        QObject::connect(menu.addAction(actionText(port)), &QAction::triggered, &menu,
                         [&router, port] { router.forward(port); });
    }
}

void ForwardMenu::show(QMenu* menu, const QWidget& widget, QPoint position) {
    const std::unique_ptr<QMenu> owned(menu);
    if (!owned->isEmpty())
        owned->exec(widget.mapToGlobal(position));
}
