#include "TColor.h"

#include <QApplication>
#include <QPalette>

namespace {

// The palette role that plays the part of each system colour the forms use.
QPalette::ColorRole roleOfSystemColor(std::uint32_t index) {
    switch (index) {
    case 5:
        return QPalette::Base;
    case 8:
        return QPalette::WindowText;
    case 15:
        return QPalette::Button;
    default:
        return QPalette::Window;
    }
}

} // namespace

QColor TColor::toQColor() const {
    if (isSystemColor())
        return QApplication::palette().color(roleOfSystemColor(value_ & 0xFF));
    return QColor(int(value_ & 0xFF), int((value_ >> 8) & 0xFF), int((value_ >> 16) & 0xFF));
}
