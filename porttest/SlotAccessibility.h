#pragma once

class TForm1;

// What a screen reader learns of the main window: which slot each port box, indicator and status
// label belongs to and what it shows ("UDP port 1", "Port 1: passed"), the pass state of each
// indicator as a state and in words, each verdict announced as it comes, and what the two links
// are. Colour stays the window's own picture of the result; this is the same result in words.
namespace SlotAccessibility {

void describe(TForm1& form);

} // namespace SlotAccessibility
