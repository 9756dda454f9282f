/*
 * Draws the same caption twice, shifted, to give it a shadow; each setter stores a value and
 * requests a repaint.
 */
#include "controls/DRLabel.h"

#include <QPainter>

TDRLabel::TDRLabel(QWidget* parent) : TGraphicControl(parent) { resize(20, 19); }

void TDRLabel::SetCaption(const QString& caption) {
    Caption_ = caption;
    update();
}

void TDRLabel::SetFontColor(QColor colour) {
    FontColor_ = colour;
    update();
}

void TDRLabel::SetShadowColor(QColor colour) {
    ShadowColor_ = colour;
    update();
}

void TDRLabel::SetShadowDepth(int pixels) {
    ShadowDepth_ = pixels;
    update();
}

void TDRLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    // Without TextDontClip the text would be cut at the layout rectangle; the widget's own edge
    // still limits it.
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;
    p.setPen(ShadowColor_);
    p.drawText(rect().translated(ShadowDepth_, ShadowDepth_), flags, Caption_);
    p.setPen(FontColor_);
    p.drawText(rect(), flags, Caption_);
}
