#include "Fonts.h"

#include <QFontDatabase>
#include <QRawFont>

#include <algorithm>

namespace {

constexpr int GuiPointSize = 8;
constexpr int FixedPitchPointSize = 9;

// Narrow and wide glyphs, the brackets of the status texts and a space: one advance for all of
// them is what keeps "[PASSED]" and "[FAILED]" in columns.
const QString PitchProbe = QStringLiteral("ilWM0[] ");

// Whether the face that draws `font` has every probe glyph, all at one advance. Fontconfig marks
// some monospace faces (Noto Sans Mono) with no spacing, so Qt's flag cannot tell. The face alone
// is asked, not the faces Qt would borrow a missing glyph from.
bool drawsFixedPitch(const QFont& font) {
    const QRawFont face = QRawFont::fromFont(font);
    const QList<quint32> glyphs = face.glyphIndexesForString(PitchProbe);
    const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs);
    const auto missing = [](quint32 glyph) { return glyph == 0; };
    const auto differs = [&](const QPointF& advance) { return advance != advances.front(); };
    return glyphs.size() == PitchProbe.size() &&
           std::none_of(glyphs.begin(), glyphs.end(), missing) &&
           std::none_of(advances.begin(), advances.end(), differs);
}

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
    if (drawsFixedPitch(font))
        return font;
    // No monospace face matched: fontconfig then offers whatever is left, a symbol or math face
    // among them, in which "[PASSED]" comes out as tiny dingbats. The general text face at the
    // same size keeps the status readable.
    QFont text = gui();
    text.setPointSize(FixedPitchPointSize);
    return text;
}

} // namespace Fonts
