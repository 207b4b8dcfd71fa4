#pragma once

#include <QString>

// Modal message boxes with a single "OK" button that is both the default and the cancel button
// (Enter, Esc and the frame's close box all close the box). The text is shown exactly as given,
// never interpreted as markup. Each call returns when the user has closed the box.
namespace MessageDialog {

// Caption "Information", the information icon, centred on the screen.
void information(const QString& text);

// The given caption and the error icon.
void error(const QString& caption, const QString& text);

} // namespace MessageDialog
