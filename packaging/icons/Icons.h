#pragma once

#include <QIcon>

// The tool's icons, each with a 32 x 32 and a 16 x 16 image.
namespace Icons {

// MAINICON: the icon of the application and of the main window.
QIcon mainIcon();

// The log window's own icon.
QIcon logWindowIcon();

} // namespace Icons
