#include "Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace {

constexpr int GuiPointSize = 8;
constexpr int FixedPitchPointSize = 9;

} // namespace

namespace Fonts {

QFont gui() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(GuiPointSize);
    return font;
}

QFont fixedPitch() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(FixedPitchPointSize);
    if (QFontInfo(font).fixedPitch())
        return font;
    // No monospace face matched: fontconfig then offers whatever is left, a symbol or math face
    // among them, in which "[PASSED]" comes out as tiny dingbats. The general text face at the
    // same size keeps the status readable.
    QFont text = gui();
    text.setPointSize(FixedPitchPointSize);
    return text;
}

} // namespace Fonts
