/*
 * Paints a dial whose geometry derives from one pivot, one radius and the two angle constants. The
 * setters store a value and schedule a repaint; paintEvent then recomputes everything, taking the
 * needle's direction from NeedleAngle. The limits applied to scale and tick count keep the
 * divisions in both methods away from zero.
 */
#include "controls/SMeter.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>

namespace {
constexpr double leftAngle = 150.0;  // degrees, at 0
constexpr double arcAngle = 120.0;   // degrees from 0 to Scale
}  // namespace

TSMeter::TSMeter(QWidget* parent) : TGraphicControl(parent) { resize(190, 101); }

void TSMeter::SetPosition(int position) {
    Position_ = position;
    update();
}

void TSMeter::SetScale(int scale) {
    Scale_ = std::max(1, scale);
    update();
}

void TSMeter::SetMainTicks(int count) {
    // Two ticks are the least that leave one interval to divide the arc by.
    MainTicks_ = std::max(2, count);
    update();
}

void TSMeter::SetCaption(const QString& caption) {
    Caption_ = caption;
    update();
}

double TSMeter::NeedleAngle() const {
    // Only this local copy is limited, so Position() still returns what was written. Position 56
    // on scale 100 gives 150 - 0.56 * 120 = 82.8 degrees.
    const double f = double(std::clamp(Position_, 0, Scale_)) / Scale_;
    return leftAngle - f * arcAngle;
}

void TSMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QColor(8, 10, 16));
    p.setBrush(QColor(20, 26, 38));
    p.drawRoundedRect(face, 6, 6);

    // Pivot near the bottom centre; the arc fills the width.
    const QPointF pivot(width() / 2.0, height() - 12.0);
    // The smaller of the two limits wins: at 190 by 101 the width allows 83 and the height about
    // 105, so the radius is 83.
    const double radius = std::min(width() / 2.0 - 12.0, (height() - 22.0) / 0.75);
    auto at = [&](double degrees, double r) {
        const double a = qDegreesToRadians(degrees);
        // The sine is subtracted because widget y grows downwards.
        return QPointF(pivot.x() + r * std::cos(a), pivot.y() - r * std::sin(a));
    };

    // Arc: scale colour up to S 7, red beyond.
    const int intervals = MainTicks_ - 1;
    // Six intervals from the left end is the seventh tick; with nine ticks that is 150 - 120 * 6 /
    // 8 = 60 degrees.
    const double redFrom = leftAngle - arcAngle * 6.0 / intervals;
    const QRectF arcBox(pivot.x() - radius, pivot.y() - radius, 2 * radius, 2 * radius);
    const QColor scaleColour(218, 232, 241), red(255, 70, 60);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(scaleColour, 2));
    // drawArc takes sixteenths of a degree and runs counter-clockwise for a positive span, so each
    // arc starts at its right end.
    p.drawArc(arcBox, int(redFrom * 16), int((leftAngle - redFrom) * 16));
    p.setPen(QPen(red, 2));
    p.drawArc(arcBox, int((leftAngle - arcAngle) * 16),
              int((redFrom - (leftAngle - arcAngle)) * 16));

    // Main ticks with their numbers, and one short tick between each two.
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    for (int i = 0; i < MainTicks_; ++i) {
        const double angle = leftAngle - arcAngle * i / intervals;
        // The tolerance keeps the tick exactly on the boundary in the scale colour despite
        // rounding.
        const QColor colour = angle < redFrom - 1e-9 ? red : scaleColour;
        p.setPen(QPen(colour, 2));
        p.drawLine(at(angle, radius), at(angle, radius + 7));
        const QPointF label = at(angle, radius - 10);
        p.drawText(QRectF(label.x() - 8, label.y() - 6, 16, 12), Qt::AlignCenter,
                   QString::number(i + 1));
        if (i + 1 < MainTicks_) {
            const double half = angle - arcAngle / intervals / 2;
            p.setPen(QPen(half < redFrom ? red : scaleColour, 1));
            p.drawLine(at(half, radius), at(half, radius + 4));
        }
    }

    // Caption under the numbers, above the pivot.
    QFont captionFont = font();
    captionFont.setPixelSize(11);
    p.setFont(captionFont);
    p.setPen(scaleColour);
    p.drawText(QRectF(0, pivot.y() - radius * 0.55, width(), 14), Qt::AlignCenter, Caption_);

    // Needle and pivot.
    p.setPen(QPen(QColor(255, 214, 64), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(pivot, at(NeedleAngle(), radius + 4));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 100, 120));
    p.drawEllipse(pivot, 4, 4);
}
