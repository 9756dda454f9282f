/*
 * Draws one digit as seven polygons, lit or unlit according to a bit mask. SetValue accepts only 0
 * to 9, and paintEvent passes the stored value through SegmentsOf and scales the segments to the
 * current size. The bit order of the mask and the order of the polygon array must agree.
 */
#include "controls/SevenSegDisp.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

TSevenSegDisp::TSevenSegDisp(QWidget* parent) : TGraphicControl(parent) { resize(20, 34); }

int TSevenSegDisp::SegmentsOf(int digit) {
    // Segments a (top), b (top right), c (bottom right), d (bottom), e (bottom left),
    // f (top left), g (middle).
    static const int table[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Anything outside the table yields an empty mask, meaning no segment is lit.
    return digit >= 0 && digit <= 9 ? table[digit] : 0;
}

void TSevenSegDisp::SetValue(int value) {
    // An out-of-range value is ignored, so the previous digit stays on display.
    if (value < 0 || value > 9) return;
    Value_ = value;
    update();
}

void TSevenSegDisp::SetColor(QColor colour) {
    Color_ = colour;
    update();
}

void TSevenSegDisp::SetOffColor(QColor colour) {
    OffColor_ = colour;
    update();
}

void TSevenSegDisp::SetBackColor(QColor colour) {
    BackColor_ = colour;
    update();
}

void TSevenSegDisp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), BackColor_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    // Digit box with a small margin; segment thickness about an eighth of the width.
    const double w = width(), h = height();
    const double m = std::max(1.0, w * 0.08);
    const double left = m, right = w - m, top = m, bottom = h - m;
    const double mid = (top + bottom) / 2;
    // The lower limit of 2 pixels keeps segments visible in a small control; at the default width
    // of 20 the thickness is about 2.7.
    const double t = std::max(2.0, (right - left) * 0.16);
    const double g = t * 0.18;  // gap between neighbouring segments

    // A six-sided bar around height y with pointed ends, each held back by the gap g from the
    // centre line of the vertical segments.
    auto horizontal = [&](double y) {
        return QPolygonF({QPointF(left + g + t / 2, y), QPointF(left + g + t, y - t / 2),
                          QPointF(right - g - t, y - t / 2), QPointF(right - g - t / 2, y),
                          QPointF(right - g - t, y + t / 2), QPointF(left + g + t, y + t / 2)});
    };
    auto vertical = [&](double x, double y0, double y1) {
        return QPolygonF({QPointF(x, y0 + g), QPointF(x + t / 2, y0 + g + t / 2),
                          QPointF(x + t / 2, y1 - g - t / 2), QPointF(x, y1 - g),
                          QPointF(x - t / 2, y1 - g - t / 2), QPointF(x - t / 2, y0 + g + t / 2)});
    };
    const double xl = left + t / 2, xr = right - t / 2;
    const double yt = top + t / 2, yb = bottom - t / 2;
    // Ordered a to g, so that index s matches bit s of the mask.
    const QPolygonF segments[7] = {horizontal(yt), vertical(xr, yt, mid), vertical(xr, mid, yb),
                                   horizontal(yb), vertical(xl, mid, yb), vertical(xl, yt, mid),
                                   horizontal(mid)};
    const int lit = SegmentsOf(Value_);
    for (int s = 0; s < 7; ++s) {
        // Unlit segments are painted as well, in OffColor_.
        p.setBrush((lit >> s) & 1 ? Color_ : OffColor_);
        p.drawPolygon(segments[s]);
    }
}
