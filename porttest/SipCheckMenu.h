#pragma once

#include <QString>

#include <cstdint>

class QMenu;
class SipRewriteCheck;

// The log window's entry that checks whether something on the way rewrites SIP.
namespace SipCheckMenu {

QString actionText(std::uint16_t port);

// Adds the entry, set apart from the menu's own, when a check can start now.
void addAction(QMenu& menu, SipRewriteCheck& check);

} // namespace SipCheckMenu
