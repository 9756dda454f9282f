#include "controls/HScale.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Digits after the point that a label step needs (0 for steps of 1 and more).
int decimalsFor(double step) {
    return step >= 1.0 ? 0 : std::min(9, int(std::ceil(-std::log10(step) - 1e-9)));
}

}  // namespace

THScale::THScale(QWidget* parent) : TGraphicControl(parent) {
    resize(835, 27);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
}

void THScale::SetStartVal(double value) {
    StartVal_ = value;
    update();
}

void THScale::SetStopVal(double value) {
    StopVal_ = value;
    update();
}

void THScale::SetRange(double startVal, double stopVal) {
    StartVal_ = startVal;
    StopVal_ = stopVal;
    update();
}

void THScale::SetFactor(double factor) {
    Factor_ = factor;
    update();
}

void THScale::SetReversed(bool reversed) {
    Reversed_ = reversed;
    update();
}

void THScale::SetColor(QColor colour) {
    Color_ = colour;
    update();
}

void THScale::SetFontColor(QColor colour) {
    FontColor_ = colour;
    update();
}

double THScale::ValueAt(int x) const {
    const double span = std::max(1, width() - 1);
    const double f = (Reversed_ ? span - x : x) / span;
    return StartVal_ + (StopVal_ - StartVal_) * f;
}

double THScale::LabelStep() const {
    const double span = std::fabs(StopVal_ - StartVal_) * std::fabs(Factor_);
    if (!(span > 0.0) || !std::isfinite(span) || width() < 2) return 0.0;
    const QFontMetrics fm(font());
    const double hi = std::max(std::fabs(StartVal_), std::fabs(StopVal_)) * std::fabs(Factor_);
    // Room for the widest label (its integer digits plus a few decimals) and a gap.
    const int labelWidth = fm.horizontalAdvance(QString::number(hi, 'f', 2)) + 12;
    const double wanted = labelWidth * span / (width() - 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(wanted)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * magnitude >= wanted) return m * magnitude;
    }
    return 10.0 * magnitude;
}

void THScale::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Color_);
    p.setPen(Color_.darker(160));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);

    const double step = LabelStep();
    if (step <= 0.0 || Factor_ == 0.0) return;
    const double a = StartVal_ * Factor_, b = StopVal_ * Factor_;
    const double lo = std::min(a, b), hi = std::max(a, b);
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const int minorPerMajor = std::fabs(mantissa - 2.0) < 1e-6 ? 4 : 5;
    const double minor = step / minorPerMajor;
    const int decimals = decimalsFor(step);
    auto pixelOf = [&](double shown) {
        const double f = (shown - a) / (b - a);
        const double x = f * (width() - 1);
        return int(std::floor((Reversed_ ? (width() - 1) - x : x) + 0.5));
    };

    // Ticks hang from the top edge: labelled ones 8 pixels, the others 4.
    p.setPen(FontColor_);
    p.drawLine(0, 0, width() - 1, 0);
    const QFontMetrics fm(font());
    const long long firstMinor = (long long)std::ceil(lo / minor - 1e-9);
    const long long lastMinor = (long long)std::floor(hi / minor + 1e-9);
    // More ticks than pixels cannot be told apart; such a ruler only draws its frame.
    if (lastMinor - firstMinor > 4LL * width()) return;
    for (long long k = firstMinor; k <= lastMinor; ++k) {
        const double shown = k * minor;
        const int x = pixelOf(shown);
        const bool major = k % minorPerMajor == 0;
        p.drawLine(x, 0, x, major ? 7 : 3);
        if (!major) continue;
        const QString text = QString::number(shown, 'f', decimals);
        const int w = fm.horizontalAdvance(text);
        // A label that would be cut by an end of the ruler is left out.
        if (x - w / 2 < 0 || x - w / 2 + w > width()) continue;
        p.drawText(QRect(x - w / 2 - 1, 9, w + 2, fm.height()), Qt::AlignCenter, text);
    }
}
