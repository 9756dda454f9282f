/*
 * Draws a push button whose shades are all derived from one face colour and the pressed state. The
 * setters store a value and request a repaint, and paintEvent reads the stored values back.
 * Nothing here reacts to a click, so the pressed look follows SetDown alone.
 */
#include "controls/AdBeverButton.h"

#include <QLinearGradient>
#include <QPainter>

TAdBeverButton::TAdBeverButton(QWidget* parent) : TGraphicControl(parent) {
    resize(75, 25);
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

void TAdBeverButton::SetCaption(const QString& caption) {
    Caption_ = caption;
    update();
}

void TAdBeverButton::SetColor(QColor colour) {
    Color_ = colour;
    update();
}

void TAdBeverButton::SetFontColor(QColor colour) {
    FontColor_ = colour;
    update();
}

void TAdBeverButton::SetDown(bool down) {
    Down_ = down;
    update();
}

void TAdBeverButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    QLinearGradient face(0, 0, 0, height());
    // Pressing swaps the dark and light ends of the face. These calls scale brightness, so a black
    // Color_ stays black in every shade.
    face.setColorAt(0, Down_ ? Color_.darker(125) : Color_.lighter(135));
    face.setColorAt(1, Down_ ? Color_.lighter(110) : Color_.darker(135));
    p.fillRect(r, face);

    const QColor light = Color_.lighter(190), dark = Color_.darker(300);
    const QColor topLeft = Down_ ? dark : light, bottomRight = Down_ ? light : dark;
    for (int i = 0; i < 2; ++i) {
        const QRect b = r.adjusted(i, i, -1 - i, -1 - i);
        p.setPen(topLeft);
        p.drawLine(b.topLeft(), b.topRight());
        p.drawLine(b.topLeft(), b.bottomLeft());
        // Drawn second, so this colour wins the two corners both pairs share.
        p.setPen(bottomRight);
        p.drawLine(b.bottomLeft(), b.bottomRight());
        p.drawLine(b.topRight(), b.bottomRight());
    }
    p.setPen(FontColor_);
    p.drawText(r.translated(Down_ ? 1 : 0, Down_ ? 1 : 0), Qt::AlignCenter, Caption_);
}
