#include "FormsFixture.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

class WindowIcons : public FormsFixture {};

// What a window showed when its icon was read from the PNG file: the file's pixels as a pixmap.
QImage shownFromFile(const QString& icon, int side) {
    const QImage file(QStringLiteral(PT_ICONS_DIR "/%1-%2.png").arg(icon).arg(side));
    return QPixmap::fromImage(file).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage shown(const QIcon& icon, int side) {
    return icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool hasOpaquePixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return true;
    return false;
}

} // namespace

TEST_F(WindowIcons, EachWindowShowsThePixelsOfItsIconFilesInBothSizes) {
    struct Case {
        QWidget* window;
        QString icon;
    };
    const Case cases[] = {{&mainWindow, QStringLiteral("MainIcon")},
                          {&logWindow, QStringLiteral("LogIcon")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon.toStdString());
        QList<QSize> sizes = c.window->windowIcon().availableSizes();
        std::sort(sizes.begin(), sizes.end(),
                  [](QSize a, QSize b) { return a.width() < b.width(); });
        EXPECT_EQ(sizes, QList<QSize>({QSize(16, 16), QSize(32, 32)}));
        for (int side : {32, 16}) {
            SCOPED_TRACE(side);
            const QImage expected = shownFromFile(c.icon, side);
            ASSERT_EQ(expected.size(), QSize(side, side));
            ASSERT_TRUE(hasOpaquePixels(expected));
            const QImage actual = shown(c.window->windowIcon(), side);
            ASSERT_EQ(actual.size(), QSize(side, side));
            EXPECT_EQ(actual, expected);
        }
    }
}
