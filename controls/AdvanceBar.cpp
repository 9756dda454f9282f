#include "controls/AdvanceBar.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>

TAdvanceBar::TAdvanceBar(QWidget* parent) : TGraphicControl(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(80, 15);
}

void TAdvanceBar::SetPosition(int position) {
    Position_ = std::clamp(position, 0, std::max(Max_, 0));
    update();
}

void TAdvanceBar::SetMax(int max) {
    Max_ = max;
    SetPosition(Position_);
}

void TAdvanceBar::Inc(int n) {
    // In 64 bits: a large n must not wrap around past the limit.
    const int64_t p = std::min<int64_t>(int64_t(Position_) + n, Max_);
    SetPosition(int(std::max<int64_t>(p, 0)));
}

void TAdvanceBar::Dec(int n) {
    const int64_t p = std::max<int64_t>(int64_t(Position_) - n, 0);
    SetPosition(int(std::min<int64_t>(p, Max_)));
}

void TAdvanceBar::SetBarColor(QColor colour) {
    BarColor_ = colour;
    update();
}

void TAdvanceBar::SetBackColor(QColor colour) {
    BackColor_ = colour;
    update();
}

void TAdvanceBar::SetOrientation(int orientation) {
    if (orientation != 0 && orientation != 1) return;
    Orientation_ = orientation;
    update();
}

QRect TAdvanceBar::BarRect() const {
    // A Max of 0 has no scale to divide by: nothing is filled.
    if (Max_ <= 0) return QRect();
    const int64_t w = width(), h = height(), position = Position_, max = Max_;
    // The bar spans x1 … x2 − 1 and y1 … y2 − 1 inside the 2-pixel border.
    int64_t x1 = 2, y1 = 2, x2 = w - 2, y2 = h - 2;
    if (Orientation_ == 0) {
        x2 = (w - 4) * position / max + 2;
    } else {
        y1 = (max - position) * (h - 4) / max + 2;
    }
    if (x2 <= x1 || y2 <= y1) return QRect();
    return QRect(int(x1), int(y1), int(x2 - x1), int(y2 - y1));
}

void TAdvanceBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), BackColor_);
    // The frame is drawn as one path (0,0) → (w−1,0) → (w−1,h−1) → (0,h−1) → (0,0), each
    // segment without its end point: black along the top, white down the right and back along
    // the bottom, black up the left.
    p.setPen(Qt::black);
    p.drawLine(0, 0, w - 2, 0);
    p.setPen(Qt::white);
    p.drawLine(w - 1, 0, w - 1, h - 2);
    p.drawLine(w - 1, h - 1, 1, h - 1);
    p.setPen(Qt::black);
    p.drawLine(0, h - 1, 0, 1);
    const QRect bar = BarRect();
    if (!bar.isEmpty()) p.fillRect(bar, BarColor_);
}
