/*
 * Paints one of two pictures with a caption over it and, in radio mode, keeps a group of siblings
 * exclusive. The size selects a row of LayoutOf, which fixes the widget's dimensions, its pictures
 * and the caption position. Painting then only combines what ResetBitmap and myCreateFont
 * prepared.
 */
#include "controls/AdButt.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "controls/Pictures.h"

TAdButt::TAdButt(QWidget* parent) : TGraphicControl(parent) {
    myCreateFont();
    ResetBitmap();
}

TAdButt::SizeLayout TAdButt::LayoutOf(TAdButtSize size) {
    switch (size) {
        case TAdButtSize::Small:
            return {39, 22, "BUTTON39ON", "BUTTON39OFF", 0, 6};
        case TAdButtSize::Medium:
            return {63, 22, "BUTTON63ON", "BUTTON63OFF", 4, 6};
        case TAdButtSize::Big:
            return {118, 22, "BUTTON118ON", "BUTTON118OFF", 7, 6};
        case TAdButtSize::Grey:
            return {135, 22, "GREYKEYOFF", "GREYKEYOFF", 7, 1};
    }
    // Reached only by a value outside the enumeration, which is treated as Small.
    return {39, 22, "BUTTON39ON", "BUTTON39OFF", 0, 6};
}

void TAdButt::myCreateFont() {
    // 8 points at the screen's logical resolution: round(8 * 10 * dpi / 720) pixels of
    // character height (11 at 96 dpi).
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    captionFont_ = QFont();
    captionFont_.setFamilies({"Tahoma", "DejaVu Sans"});
    // The lower limit of 1 keeps the size valid, since Qt ignores a pixel size of zero or less.
    captionFont_.setPixelSize(std::max(1, int(std::lround(8.0 * 10.0 * dpi / 720.0))));
    captionFont_.setBold(true);
}

// Reads Size_, so it has to run after every change of it; otherwise the pictures and the widget's
// dimensions would disagree with the caption layout.
void TAdButt::ResetBitmap() {
    const SizeLayout layout = LayoutOf(Size_);
    setFixedSize(layout.width, layout.height);
    onBitmap_ = TransparentControlPicture(layout.onPicture);
    offBitmap_ = TransparentControlPicture(layout.offPicture);
}

// The group is settled before the base raises OnClick, so a handler already sees the final states.
// Clicking a button that is down leaves it down and still raises OnClick. Siblings go up whether
// or not they are radio buttons themselves.
void TAdButt::Click() {
    if (RadioButton_) {
        SetDown(true);
        if (QWidget* parent = parentWidget()) {
            for (TAdButt* sibling : parent->findChildren<TAdButt*>(Qt::FindDirectChildrenOnly)) {
                if (sibling != this) sibling->SetDown(false);
            }
        }
    }
    TGraphicControl::Click();
}

// Changes this button alone and raises no event; exclusivity within a group comes from Click.
void TAdButt::SetDown(bool down) {
    Down_ = down;
    update();
}

void TAdButt::SetCaption(const QString& caption) {
    Caption_ = caption;
    update();
}

void TAdButt::SetSize(TAdButtSize size) {
    Size_ = size;
    ResetBitmap();
    update();
}

void TAdButt::SetFontColorON(QColor colour) {
    FontColorON_ = colour;
    update();
}

void TAdButt::SetFontColorOFF(QColor colour) {
    FontColorOFF_ = colour;
    update();
}

QPoint TAdButt::CaptionOrigin() const {
    // Centred on the caption's real width in the font in use (the platform's Tahoma substitute
    // is wider than Tahoma, so a character count would no longer centre it).
    const SizeLayout layout = LayoutOf(Size_);
    const int textWidth = QFontMetrics(captionFont_).horizontalAdvance(Caption_);
    // A 31-pixel caption on Medium starts at (63 - 31) / 2 + 4 = 20.
    return QPoint((layout.width - textWidth) / 2 + layout.captionOffsetX, layout.captionY);
}

void TAdButt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Down_ ? onBitmap_ : offBitmap_);
    p.setFont(captionFont_);
    p.setPen(Down_ ? FontColorON_ : FontColorOFF_);
    const QPoint origin = CaptionOrigin();
    // drawText takes the baseline, so the ascent is added to the top of the text.
    p.drawText(origin.x(), origin.y() + QFontMetrics(captionFont_).ascent(), Caption_);
}
