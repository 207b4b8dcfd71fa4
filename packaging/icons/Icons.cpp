#include "Icons.h"

#include "IconImage.h"

#include <QImage>
#include <QPixmap>

namespace Icons {

namespace {

// The pixels are compiled in, so no image file is decoded and no image-format plugin is loaded.
QIcon fromImages(std::span<const IconImage> images) {
    QIcon icon;
    for (const IconImage& image : images) {
        const QImage pixels(reinterpret_cast<const uchar*>(image.pixels), image.side, image.side,
                            image.side * static_cast<int>(sizeof(std::uint32_t)),
                            QImage::Format_ARGB32);
        icon.addPixmap(QPixmap::fromImage(pixels));
    }
    return icon;
}

} // namespace

QIcon mainIcon() {
    return fromImages(IconImages::MainIcon);
}

QIcon logWindowIcon() {
    return fromImages(IconImages::LogIcon);
}

} // namespace Icons
