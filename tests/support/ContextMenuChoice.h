#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Right-clicks `widget` (a scroll area's viewport for it), chooses `entry` from the menu that
// opens, if it holds one, and gives the menu's entries, a separator as "-"; nothing when no menu
// opened. With no entry, it only reads the menu.
QStringList chooseFromContextMenu(QWidget& widget, const QString& entry = {});
