#pragma once

#include "TColor.h"

#include <QWidget>

// An indicator: a circle with a one-pixel black outline, filled with the brush colour. The circle
// is the only shape the forms use.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);

    TColor Brush() const { return brush_; }
    void setBrush(TColor color);

signals:
    // After each change of the brush colour.
    void brushChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor brush_ = clWhite;
};
