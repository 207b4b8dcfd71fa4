/*
 * Pins the number behind each colour constant, its conversion to QColor and its equality. Plain
 * colours convert by their bytes, while system colours carry a flag and are looked up in the
 * application's palette.
 */
#include "TColor.h"

#include <QApplication>
#include <QPalette>
#include <gtest/gtest.h>

TEST(TColor, PlainColoursKeepThePlatformValuesInBlueGreenRedOrder) {
    struct Case {
        TColor color;
        std::uint32_t value;
        QColor painted;
    };
    // The lowest byte is red and the third is blue, so 0x123456 paints as red 0x56, green 0x34,
    // blue 0x12. That row has three different bytes, so any swap of channels shows.
    const Case cases[] = {
        {clRed, 0x0000FF, QColor(255, 0, 0)},
        {clLime, 0x00FF00, QColor(0, 255, 0)},
        {clBlue, 0xFF0000, QColor(0, 0, 255)},
        {clYellow, 0x00FFFF, QColor(255, 255, 0)},
        {clAqua, 0xFFFF00, QColor(0, 255, 255)},
        {clMaroon, 0x000080, QColor(128, 0, 0)},
        {clNavy, 0x800000, QColor(0, 0, 128)},
        {clSilver, 0xC0C0C0, QColor(192, 192, 192)},
        {clBlack, 0x000000, QColor(0, 0, 0)},
        {clWhite, 0xFFFFFF, QColor(255, 255, 255)},
        {TColor(0x123456), 0x123456, QColor(0x56, 0x34, 0x12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.color.value(), c.value);
        EXPECT_FALSE(c.color.isSystemColor());
        EXPECT_EQ(c.color.toQColor(), c.painted);
    }
}

TEST(TColor, SystemColoursFollowTheApplicationPalette) {
    const QPalette palette = QApplication::palette();
    EXPECT_TRUE(clBtnFace.isSystemColor());
    EXPECT_EQ(clBtnFace.value(), 0x8000000Fu);
    EXPECT_EQ(clWindowText.value(), 0x80000008u);
    EXPECT_EQ(clBtnFace.toQColor(), palette.color(QPalette::Button));
    EXPECT_EQ(clWindowText.toQColor(), palette.color(QPalette::WindowText));
    // The window colour maps to Base, the background of text entry widgets, not to
    // QPalette::Window.
    EXPECT_EQ(clWindow.toQColor(), palette.color(QPalette::Base));
}

TEST(TColor, ComparesByValue) {
    EXPECT_EQ(TColor(0x0000FF), clRed);
    EXPECT_NE(clRed, clLime);
    // The low bytes equal those of clRed; the flag alone must make the two differ.
    EXPECT_NE(TColor(0x0000FF | TColor::SystemColorFlag), clRed);
}
