#pragma once

#include <QFont>

// The fonts the forms ask for, taken from the system: the desktop's general font stands in for
// "MS Sans Serif" and its fixed-pitch font for "Fixedsys".
namespace Fonts {

// The general font at 8 points.
QFont gui();

// The fixed-pitch font at a size whose line is about as tall as a "Fixedsys" line (15 pixels).
// Where the face offered for it does not draw its glyphs at one advance (no monospace face is
// installed), the general face at that size.
QFont fixedPitch();

} // namespace Fonts
