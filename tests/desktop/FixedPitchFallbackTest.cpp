// The main window on a machine whose fonts have no monospace face: a private fontconfig that holds
// the URW base fonts (Debian fonts-urw-base35) with the system's aliases and rejects every
// monospace face. The status labels keep their stated size, in the window's own text face
// rather than the symbol face fontconfig offers next (where "[PASSED]" comes out as dingbats).
#include "Application.h"
#include "Unit1.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int StatedPointSize = 9;
constexpr int PointsPerInch = 72;
const QString Passed = QStringLiteral("[PASSED]");

QString fontConfig(const QString& cacheDir) {
    return QStringLiteral(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <dir>/usr/share/fonts/opentype/urw-base35</dir>
  <cachedir>%1</cachedir>
  <selectfont><rejectfont>
    <pattern><patelt name="spacing"><const>mono</const></patelt></pattern>
  </rejectfont></selectfont>
</fontconfig>
)")
        .arg(cacheDir);
}

// The height of what the text leaves on the screen, in pixels.
int inkHeight(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 4, 3 * metrics.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(2, 2 * metrics.height(), text);
    }
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                top = top < 0 ? y : top;
                bottom = y;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

TEST(StatusTextWithoutMonospaceFont, KeepsItsStatedSizeInAFaceThatDrawsText) {
    QFont monospace(QStringLiteral("monospace"));
    monospace.setStyleHint(QFont::Monospace);
    ASSERT_FALSE(QFontInfo(monospace).fixedPitch())
        << QFontInfo(monospace).family().toStdString() << ": the private fontconfig left it";
    const TForm1 window;
    const int statedPixels = qRound(StatedPointSize * window.logicalDpiY() / double(PointsPerInch));
    const int windowTextInk = inkHeight(window.font(), Passed);

    for (const TLabel* label : {window.Label1, window.Label2, window.Label3, window.Label4}) {
        SCOPED_TRACE(label->objectName().toStdString());
        const QFontInfo face(label->font());
        EXPECT_EQ(face.pixelSize(), statedPixels) << face.family().toStdString();
        EXPECT_EQ(face.family(), QFontInfo(window.font()).family());
        // Not smaller than the window's other text, which is a point smaller.
        EXPECT_GE(inkHeight(label->font(), Passed), windowTextInk) << face.family().toStdString();
    }
}

// The private fontconfig must be in place before the application reads the fonts.
int main(int argc, char** argv) {
    const QTemporaryDir directory;
    if (!directory.isValid())
        return EXIT_FAILURE;
    const QString configPath = directory.filePath(QStringLiteral("fonts.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(fontConfig(directory.filePath(QStringLiteral("cache"))).toUtf8()) < 0)
        return EXIT_FAILURE;
    config.close();
    qputenv("FONTCONFIG_FILE", configPath.toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
