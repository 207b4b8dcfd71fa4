#pragma once

class QWidget;

namespace FormLook {

// Gives a form the look both of the tool's windows store: background clBtnFace, the general font
// at 8 points in clWindowText.
void apply(QWidget& form);

} // namespace FormLook
