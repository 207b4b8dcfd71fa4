#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Right-clicks `widget`, chooses `entry` from the menu that opens and gives the menu's entries, a
// separator as "-"; nothing when no menu opened. An empty `entry` only reads the menu.
QStringList chooseFromContextMenu(QWidget& widget, const QString& entry);
