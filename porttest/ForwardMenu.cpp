/*
 * Fills a context menu with requests to the router and shows it. Both kinds of entry go through
 * addEach, which is given the check's "can" and "ask" methods and the function that words the
 * entry. Choosing an entry calls "ask" on the check with that entry's port.
 */
#include "ForwardMenu.h"

#include "PinholeCheck.h"
#include "RouterCheck.h"

#include <QMenu>

#include <memory>

QString ForwardMenu::actionText(std::uint16_t port) {
    return QStringLiteral("Forward UDP %1 to this computer").arg(port);
}

QString ForwardMenu::pinholeActionText(std::uint16_t port) {
    return QStringLiteral("Open UDP %1 to this computer over IPv6").arg(port);
}

namespace {

// One entry for each port `can` offers, after a separator from what the menu holds already.
template <typename Check>
void addEach(QMenu& menu, Check& check, const std::vector<std::uint16_t>& ports,
             bool (Check::*can)(std::uint16_t) const, void (Check::*ask)(std::uint16_t),
             QString (*text)(std::uint16_t)) {
    bool first = true;
    for (const std::uint16_t port : ports) {
        if (check.busy() || !(check.*can)(port))
            continue;
        // The separator waits for the first port that is really offered, so a menu that gains no
        // entry gains no stray separator either.
        if (first && !menu.isEmpty())
            menu.addSeparator();
        first = false;
        // The menu is the connection's context, so the connection ends with it. The check is
        // captured by reference and must outlive the menu.
        QObject::connect(menu.addAction(text(port)), &QAction::triggered, &menu,
                         [&check, ask, port] { (check.*ask)(port); });
    }
}

} // namespace

void ForwardMenu::addActions(QMenu& menu, RouterCheck& router,
                             const std::vector<std::uint16_t>& ports) {
    addEach(menu, router, ports, &RouterCheck::canForward, &RouterCheck::forward, &actionText);
}

void ForwardMenu::addPinholeActions(QMenu& menu, PinholeCheck& pinholes,
                                    const std::vector<std::uint16_t>& ports) {
    addEach(menu, pinholes, ports, &PinholeCheck::canOpen, &PinholeCheck::open, &pinholeActionText);
}

void ForwardMenu::show(QMenu* menu, const QWidget& widget, QPoint position) {
    // Ownership is taken before the test, so an empty menu is deleted too. exec returns once the
    // menu has closed, and only then is it deleted.
    const std::unique_ptr<QMenu> owned(menu);
    if (!owned->isEmpty())
        owned->exec(widget.mapToGlobal(position));
}
