/*
 * Checks that a label resizes itself whenever its text or font changes, and that it shows its text
 * literally.
 */
#include "TLabel.h"

#include <QFontMetrics>
#include <QWidget>
#include <gtest/gtest.h>

TEST(TLabel, SizesItselfToItsTextKeepingItsCorner) {
    QWidget parent;
    auto* label = new TLabel(&parent);
    label->move(168, 26);
    const QFontMetrics metrics(label->font());

    // A label without text takes the size of a single space, so it keeps a line's height instead
    // of collapsing to nothing.
    EXPECT_EQ(label->size(), metrics.size(Qt::TextSingleLine, QStringLiteral(" ")));

    label->setText(QStringLiteral("[PASSED]"));
    EXPECT_EQ(label->pos(), QPoint(168, 26));
    EXPECT_EQ(label->size(), metrics.size(Qt::TextSingleLine, QStringLiteral("[PASSED]")));
    EXPECT_GT(label->width(), metrics.horizontalAdvance(QStringLiteral(" ")));

    label->setText(QString());
    EXPECT_EQ(label->size(), metrics.size(Qt::TextSingleLine, QStringLiteral(" ")));
}

TEST(TLabel, RefitsWhenItsFontChanges) {
    TLabel label;
    label.setText(QStringLiteral("[FAILED]"));
    const int before = label.width();
    QFont bigger = label.font();
    // Relies on a default font sized in points, as pointSize() is -1 for one sized in pixels.
    bigger.setPointSize(bigger.pointSize() * 3);
    label.setFont(bigger);
    EXPECT_GT(label.width(), before);
    EXPECT_EQ(label.size(),
              QFontMetrics(bigger).size(Qt::TextSingleLine, QStringLiteral("[FAILED]")));
}

TEST(TLabel, ShowsMarkupAsTyped) {
    TLabel label;
    label.setText(QStringLiteral("<b>x</b>"));
    // QLabel's default format, AutoText, would detect the tags and render a bold x.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QStringLiteral("<b>x</b>"));
}
