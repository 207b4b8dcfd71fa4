#pragma once

class QWidget;

namespace FormColorAndFont {

// Gives a form the colour and font both of the tool's windows store: background clBtnFace, the
// general font at 8 points in clWindowText.
void apply(QWidget& form);

} // namespace FormColorAndFont
