/*
 * Sets two palette roles and the font on a form; child widgets without their own inherit them.
 */
#include "FormColorAndFont.h"

#include "Fonts.h"
#include "TColor.h"

#include <QPalette>
#include <QWidget>

namespace FormColorAndFont {

void apply(QWidget& form) {
    // Starts from the form's current palette so that its other roles keep their colours.
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, clBtnFace.toQColor());
    palette.setColor(QPalette::WindowText, clWindowText.toQColor());
    form.setPalette(palette);
    form.setFont(Fonts::gui());
}

} // namespace FormColorAndFont
