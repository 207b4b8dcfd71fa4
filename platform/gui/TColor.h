#pragma once

#include <QColor>
#include <cstdint>

// A colour as the forms store it: 0x00BBGGRR for a plain colour, or a system colour (high byte
// 0x80, low byte the index of the system colour) that follows the desktop's palette. Keeping the
// stored values lets the tool compare an indicator's colour with clRed exactly.
class TColor {
public:
    constexpr explicit TColor(std::uint32_t value)
        : value_(value) {}

    constexpr std::uint32_t value() const { return value_; }
    constexpr bool isSystemColor() const { return (value_ & SystemColorFlag) != 0; }

    // The colour to paint with; a system colour is looked up in the application's palette.
    QColor toQColor() const;

    friend constexpr bool operator==(TColor, TColor) = default;

    static constexpr std::uint32_t SystemColorFlag = 0x80000000;

private:
    std::uint32_t value_;
};

inline constexpr TColor clBlack{0x000000};
inline constexpr TColor clMaroon{0x000080};
inline constexpr TColor clGreen{0x008000};
inline constexpr TColor clOlive{0x008080};
inline constexpr TColor clNavy{0x800000};
inline constexpr TColor clPurple{0x800080};
inline constexpr TColor clTeal{0x808000};
inline constexpr TColor clGray{0x808080};
inline constexpr TColor clSilver{0xC0C0C0};
inline constexpr TColor clRed{0x0000FF};
inline constexpr TColor clLime{0x00FF00};
inline constexpr TColor clYellow{0x00FFFF};
inline constexpr TColor clBlue{0xFF0000};
inline constexpr TColor clFuchsia{0xFF00FF};
inline constexpr TColor clAqua{0xFFFF00};
inline constexpr TColor clWhite{0xFFFFFF};

inline constexpr TColor clWindow{TColor::SystemColorFlag | 5};
inline constexpr TColor clWindowText{TColor::SystemColorFlag | 8};
inline constexpr TColor clBtnFace{TColor::SystemColorFlag | 15};
