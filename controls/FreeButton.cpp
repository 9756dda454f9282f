/*
 * Draws a flat button from a single face colour, with the outline and the pressed edge as darker
 * shades of it. Setters store and repaint; the caption size lives in the widget's own font.
 */
#include "controls/FreeButton.h"

#include <QPainter>

TFreeButton::TFreeButton(QWidget* parent) : TGraphicControl(parent) { resize(48, 19); }

void TFreeButton::SetCaption(const QString& caption) {
    Caption_ = caption;
    update();
}

void TFreeButton::SetDown(bool down) {
    Down_ = down;
    update();
}

void TFreeButton::SetDrawColor(QColor colour) {
    DrawColor_ = colour;
    update();
}

void TFreeButton::SetFontColor(QColor colour) {
    FontColor_ = colour;
    update();
}

void TFreeButton::SetFontSize(int points) {
    // Qt accepts only positive point sizes, so the current font stays.
    if (points <= 0) return;
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
    update();
}

void TFreeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, DrawColor_);
    p.setPen(DrawColor_.darker(170));
    // A one-pixel pen draws one pixel beyond the rectangle's width and height; shrinking by 1
    // keeps a 48 × 19 outline within columns 0 to 47.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (Down_) {
        p.setPen(DrawColor_.darker(320));
        p.drawLine(1, 1, r.width() - 2, 1);
        p.drawLine(1, 1, 1, r.height() - 2);
    }
    p.setPen(FontColor_);
    p.setFont(font());
    p.drawText(r.translated(Down_ ? 1 : 0, Down_ ? 1 : 0), Qt::AlignCenter, Caption_);
}
