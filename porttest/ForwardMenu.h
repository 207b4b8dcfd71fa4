#pragma once

#include <QPoint>
#include <QString>

#include <cstdint>
#include <vector>

class QMenu;
class QWidget;
class PinholeCheck;
class RouterCheck;

// The context menu entries that ask the router to let a failed UDP port in to this computer: a
// forward over IPv4, a pinhole over IPv6.
namespace ForwardMenu {

QString actionText(std::uint16_t port);
QString pinholeActionText(std::uint16_t port);

// Adds one entry for each of `ports` the router can be asked to forward; none while a question
// to the router is still open.
void addActions(QMenu& menu, RouterCheck& router, const std::vector<std::uint16_t>& ports);
// The same for a pinhole in the router's IPv6 firewall, for each of `ports` that failed over IPv6.
void addPinholeActions(QMenu& menu, PinholeCheck& pinholes,
                       const std::vector<std::uint16_t>& ports);

// Shows `menu` at `position` of `widget` when it holds anything, and deletes it.
void show(QMenu* menu, const QWidget& widget, QPoint position);

} // namespace ForwardMenu
