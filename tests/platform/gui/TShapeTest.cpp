/*
 * Renders the shape off screen and samples single pixels to check its fill, outline and position.
 */
#include "TShape.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

QImage paint(TShape& shape) {
    return shape.grab().toImage();
}

} // namespace

TEST(TShape, PaintsAnOutlinedCircleInTheBrushColour) {
    TShape shape;
    shape.resize(17, 17);
    // The second colour shows that a later brush change reaches the painting too.
    for (TColor color : {clRed, clLime}) {
        shape.setBrush(color);
        EXPECT_EQ(shape.Brush(), color);
        const QImage image = paint(shape);
        SCOPED_TRACE(color.value());
        EXPECT_EQ(image.pixelColor(8, 8), color.toQColor());  // centre: filled
        EXPECT_EQ(image.pixelColor(8, 0), QColor(Qt::black)); // top: outline
        EXPECT_EQ(image.pixelColor(0, 8), QColor(Qt::black)); // left: outline
        EXPECT_NE(image.pixelColor(0, 0), color.toQColor());  // corner: outside the circle
        EXPECT_NE(image.pixelColor(0, 0), QColor(Qt::black));
    }
}

TEST(TShape, CircleFitsTheShorterSideAndIsCentred) {
    TShape shape;
    // A circle 17 wide centred in 41 spans x 12 to 28, so 5 and 35 lie outside. An ellipse
    // stretched over the width would cover both, and a circle at either end would cover one of
    // them.
    shape.resize(41, 17);
    shape.setBrush(clLime);
    const QImage image = paint(shape);
    EXPECT_EQ(image.pixelColor(20, 8), clLime.toQColor());
    EXPECT_EQ(image.pixelColor(20, 0), QColor(Qt::black));
    EXPECT_NE(image.pixelColor(5, 8), clLime.toQColor());
    EXPECT_NE(image.pixelColor(35, 8), clLime.toQColor());
}
