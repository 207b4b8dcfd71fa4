#include "TShape.h"

#include <QPainter>

TShape::TShape(QWidget* parent)
    : QWidget(parent) {}

void TShape::setBrush(TColor color) {
    if (color == brush_)
        return;
    brush_ = color;
    update();
    emit brushChanged();
}

void TShape::paintEvent(QPaintEvent*) {
    // The circle fits the shorter side and is centred on the longer one; the outline lies inside.
    const int side = qMin(width(), height());
    const QRect circle((width() - side) / 2, (height() - side) / 2, side - 1, side - 1);
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(brush_.toQColor());
    painter.drawEllipse(circle);
}
