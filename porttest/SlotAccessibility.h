#pragma once

#include <span>

class QLineEdit;
class QWidget;
class TLabel;
class TShape;

// What a screen reader learns of the port slots: which slot each port box, indicator and status
// label belongs to and what it shows ("UDP port 1", "Port 1: passed"), the pass state of each
// indicator as a state and in words, and each verdict announced as it comes. Colour stays the
// window's own picture of the result; this is the same result in words.
namespace SlotAccessibility {

// The widgets of one slot.
struct SlotWidgets {
    QLineEdit& port;
    TShape& indicator;
    TLabel& status;
};

// The slots are numbered from 1 in the order given; `window` holds them, and the announcements.
void describe(QWidget& window, std::span<const SlotWidgets> portSlots);

} // namespace SlotAccessibility
