/*
 * Turns a progress value into a filled width and paints background, gradient, outline and caption
 * in that order. SetMaxValue and SetProgress together keep the value in range, which FilledWidth
 * relies on.
 */
#include "controls/GradGauge.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cstdint>

Tgradgauge::Tgradgauge(QWidget* parent) : TGraphicControl(parent) { resize(100, 16); }

void Tgradgauge::SetMaxValue(int maxValue) {
    MaxValue_ = std::max(0, maxValue);
    // Applies the new limit: with progress 80, a maximum of 50 leaves 50, and raising the maximum
    // later does not bring 80 back.
    SetProgress(Progress_);
}

void Tgradgauge::SetProgress(int progress) {
    // MaxValue_ is never negative, so the bounds stay in the order clamp requires.
    Progress_ = std::clamp(progress, 0, MaxValue_);
    update();
}

void Tgradgauge::SetCaption(const QString& caption) {
    Caption_ = caption;
    update();
}

void Tgradgauge::SetStartColor(QColor colour) {
    StartColor_ = colour;
    update();
}

void Tgradgauge::SetEndColor(QColor colour) {
    EndColor_ = colour;
    update();
}

void Tgradgauge::SetBackColor(QColor colour) {
    BackColor_ = colour;
    update();
}

void Tgradgauge::SetFontColor(QColor colour) {
    FontColor_ = colour;
    update();
}

int Tgradgauge::FilledWidth() const {
    if (MaxValue_ <= 0) return 0;
    // Multiplied in 64 bits to avoid overflow, then rounded down: width 100 at 33 of 200 gives 16.
    return int(int64_t(width()) * Progress_ / MaxValue_);
}

void Tgradgauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), BackColor_);
    const int filled = FilledWidth();
    if (filled > 0) {
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, StartColor_);
        gradient.setColorAt(1, EndColor_);
        p.fillRect(QRect(0, 0, filled, height()), gradient);
    }
    // Drawn after the fill, so the outline stays visible at any progress.
    p.setPen(BackColor_.darker(200));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!Caption_.isEmpty()) {
        p.setPen(FontColor_);
        p.drawText(rect(), Qt::AlignCenter, Caption_);
    }
}
