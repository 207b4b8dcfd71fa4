/*
 * Adds one menu entry that names the port to be checked; choosing it calls start on the check,
 * held by reference, which must outlive the menu.
 */
#include "SipCheckMenu.h"

#include "SipRewriteCheck.h"

#include <QMenu>

QString SipCheckMenu::actionText(std::uint16_t port) {
    return QStringLiteral("Check whether a router rewrites SIP from port %1").arg(port);
}

void SipCheckMenu::addAction(QMenu& menu, SipRewriteCheck& check) {
    if (!check.canStart())
        return;
    if (!menu.isEmpty())
        menu.addSeparator();
    QObject::connect(menu.addAction(actionText(check.portToCheck())), &QAction::triggered, &menu,
                     [&check] { check.start(); });
}
