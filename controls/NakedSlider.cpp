/*
 * Keeps an integer position inside an inclusive range and lets program, mouse and keyboard change
 * it. Position changes all pass through moveTo, which limits, stores, repaints and then notifies.
 * Painting turns values into pixels with ValueToPixel and the mouse handlers turn pixels back with
 * PixelToValue; both rest on usableLength and the orientation, so a change to one mapping needs
 * the matching change in the other.
 */
#include "controls/NakedSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
// Pixels kept free at each end so the thumb bar (5 pixels wide) stays inside the control.
constexpr int endMargin = 4;
constexpr int thumbHalfWidth = 2;
}  // namespace

TNakedSlider::TNakedSlider(QWidget* parent) : TGraphicControl(parent) {
    setFocusPolicy(Qt::StrongFocus);
    resize(100, 15);
}

void TNakedSlider::SetMin(int min) {
    Min_ = min;
    // Max_ is pushed up before moveTo runs, because std::clamp requires its low bound not to
    // exceed its high one. With 0 … 10, SetMin(20) gives 20 … 20 and moves the position to 20,
    // which raises OnChange.
    if (Max_ < Min_) Max_ = Min_;
    moveTo(Position_);
    update();
}

void TNakedSlider::SetMax(int max) {
    Max_ = max;
    if (Min_ > Max_) Min_ = Max_;
    moveTo(Position_);
    update();
}

void TNakedSlider::SetPosition(int position) { moveTo(position); }

void TNakedSlider::moveTo(int position) {
    const int p = std::clamp(position, Min_, Max_);
    if (p == Position_) return;
    // Stored before OnChange runs, so the handler reads the new value, and a handler that writes
    // the same value back ends at the comparison above.
    Position_ = p;
    update();
    // OnChange is a plain callback, not a Qt signal, so blocking has to be tested by hand.
    if (OnChange && !signalsBlocked()) OnChange(this);
}

void TNakedSlider::SetOrientation(TTrackOrientation orientation) {
    Orientation_ = orientation;
    update();
}

void TNakedSlider::SetThickness(int pixels) {
    Thickness_ = std::max(1, pixels);
    update();
}

void TNakedSlider::SetFrequency(int step) {
    Frequency_ = std::max(0, step);
    update();
}

int TNakedSlider::usableLength() const {
    const int length = Orientation_ == trHorizontal ? width() : height();
    // The distance from the first to the last thumb centre: a width of 100 gives 91, pixels 4 …
    // 95. The minimum of 1 keeps PixelToValue from dividing by zero on a tiny control.
    return std::max(1, length - 2 * endMargin - 1);
}

int TNakedSlider::ValueToPixel(int value) const {
    // Rounded both ways, so that pixel -> value -> pixel (and value -> pixel -> value, when the
    // track has more pixels than values) comes back to where it started.
    const double span = double(Max_) - Min_;
    // An empty range would divide by zero, so it maps to the Min end. For 0 … 10 at width 100,
    // value 5 gives floor(45.5 + 0.5) = 46, pixel 50.
    const int offset =
        span == 0
            ? 0
            : int(std::floor(
                  (double(std::clamp(value, Min_, Max_)) - Min_) * usableLength() / span + 0.5));
    if (Orientation_ == trHorizontal) return endMargin + offset;
    return height() - 1 - endMargin - offset;
}

int TNakedSlider::PixelToValue(int pixel) const {
    const int along =
        Orientation_ == trHorizontal ? pixel - endMargin : height() - 1 - endMargin - pixel;
    const double span = double(Max_) - Min_;
    const double v = Min_ + std::floor(double(along) * span / usableLength() + 0.5);
    // Limited while still a double, since a drag can go well outside the control. Pixel 30 in the
    // same example gives floor(2.86 + 0.5) = 3.
    return int(std::clamp(v, double(Min_), double(Max_)));
}

void TNakedSlider::mousePressEvent(QMouseEvent* event) {
    TGraphicControl::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    const QPoint p = event->position().toPoint();
    moveTo(PixelToValue(Orientation_ == trHorizontal ? p.x() : p.y()));
}

void TNakedSlider::mouseMoveEvent(QMouseEvent* event) {
    TGraphicControl::mouseMoveEvent(event);
    if (!dragging_) return;
    const QPoint p = event->position().toPoint();
    moveTo(PixelToValue(Orientation_ == trHorizontal ? p.x() : p.y()));
}

void TNakedSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    TGraphicControl::mouseReleaseEvent(event);
}

void TNakedSlider::keyPressEvent(QKeyEvent* event) {
    // Steps in 64 bits, so a large StepPage cannot overflow before the limit.
    const int64_t p = Position_;
    int64_t target = p;
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up:
            target = p + 1;
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            target = p - 1;
            break;
        case Qt::Key_PageUp:
            target = p + StepPage_;
            break;
        case Qt::Key_PageDown:
            target = p - StepPage_;
            break;
        case Qt::Key_Home:
            target = Min_;
            break;
        case Qt::Key_End:
            target = Max_;
            break;
        default:
            TGraphicControl::keyPressEvent(event);
            return;
    }
    // Narrowed to int only after limiting. The key is accepted even at a limit, where moveTo does
    // nothing.
    moveTo(int(std::clamp<int64_t>(target, Min_, Max_)));
    event->accept();
}

void TNakedSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool horizontal = Orientation_ == trHorizontal;
    const int across = horizontal ? height() : width();
    const int centre = across / 2;
    const int t0 = centre - Thickness_ / 2;
    auto rectAlong = [&](int a0, int a1, int c0, int c1) {
        return horizontal ? QRect(QPoint(a0, c0), QPoint(a1, c1))
                          : QRect(QPoint(c0, a0), QPoint(c1, a1));
    };
    // Pixels grow downwards, so a vertical slider has Max_ at the smaller pixel; swapping the ends
    // keeps first at or before last.
    const int first = ValueToPixel(horizontal ? Min_ : Max_);
    const int last = ValueToPixel(horizontal ? Max_ : Min_);

    // Ticks along the far edge, at least 3 pixels apart.
    if (Frequency_ > 0 && Max_ > Min_) {
        p.setPen(QColor(110, 122, 146));
        // Far enough from any track pixel that the tick at Min_ is drawn.
        int previous = -1000;
        // A 64-bit counter can step past a Max_ near the int limit without overflowing.
        for (int64_t v = Min_; v <= Max_; v += Frequency_) {
            const int a = ValueToPixel(int(v));
            if (std::abs(a - previous) < 3) continue;
            previous = a;
            p.drawLine(rectAlong(a, a, across - 3, across - 1).topLeft(),
                       rectAlong(a, a, across - 3, across - 1).bottomRight());
        }
    }

    // Track: a sunken groove of the given thickness.
    const QRect track = rectAlong(first, last, t0, t0 + Thickness_ - 1);
    p.fillRect(track, QColor(16, 18, 24));
    p.setPen(QColor(96, 106, 128));
    p.drawLine(horizontal ? track.bottomLeft() : track.topRight(), track.bottomRight());

    // Thumb: a vertical bar across the track (horizontal bar on a vertical slider).
    const int a = ValueToPixel(Position_);
    // The thumb stops at across - 4, leaving the last three pixels to the ticks. At height 15 and
    // thickness 4 the groove covers rows 5 … 8, the thumb 1 … 11 and the ticks 12 … 14.
    const QRect thumb = rectAlong(a - thumbHalfWidth, a + thumbHalfWidth, std::max(0, t0 - 4),
                                  std::min(across - 4, t0 + Thickness_ + 3));
    // A focused slider (the arrow keys act on it) shows a warmer thumb.
    p.fillRect(thumb, hasFocus() ? QColor(255, 226, 120) : QColor(200, 206, 216));
    p.setPen(QColor(40, 44, 54));
    // drawRect with a one-pixel pen reaches one pixel further right and down than the rectangle,
    // so shrinking it keeps the outline on the filled thumb.
    p.drawRect(thumb.adjusted(0, 0, -1, -1));
}
