#pragma once

class QWidget;

// Shows a top-level window so that the user sees it: restored when minimised, raised above the
// other windows and given the focus. Its size and place stay as they were, and a maximised
// window stays maximised.
void showToUser(QWidget& window);
