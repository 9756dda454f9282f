/*
 * Paints a borrowed picture on the control, either stretched or pixel for pixel. Fill stores the
 * pointer and works out the rectangles; paintEvent and the scroll methods use those stored sizes,
 * so Fill has to come first, and again after the control's size, the picture's size or the stretch
 * mode changes.
 */
#include "controls/WFall.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

TWFall::TWFall(QWidget* parent) : TGraphicControl(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void TWFall::Fill(QImage* bitmap) {
    if (bitmap == nullptr) {
        SourceBitmap_ = nullptr;
        return;
    }
    SourceBitmap_ = bitmap;
    if (Stretch_) {
        SourceWidth_ = width();
        SourceHeight_ = height();
    } else {
        SourceWidth_ = bitmap->width();
        SourceHeight_ = bitmap->height();
    }
    FullRect_ = QRect(0, 0, SourceWidth_, SourceHeight_);
    UpperRect_ = QRect(0, 0, SourceWidth_, SourceHeight_ - 1);
    LowerRect_ = QRect(0, 1, SourceWidth_, SourceHeight_ - 1);
    update();
}

void TWFall::ScrUp() { scrollOneRow(-1); }

void TWFall::ScrDown() { scrollOneRow(+1); }

void TWFall::scrollOneRow(int direction) {
    if (SourceBitmap_ == nullptr || SourceHeight_ < 2) return;
    if (Stretch_) {
        scroll(0, direction, FullRect_);
        return;
    }
    QImage& image = *SourceBitmap_;
    // SourceHeight_ dates from the last Fill and is the control's height if Stretch_ was switched
    // off since; the smaller value keeps the row access inside the image.
    const int rows = std::min(SourceHeight_, image.height());
    const qsizetype bytes = image.bytesPerLine();
    if (direction < 0) {
        // Moving up copies from the top: with 3 rows, 1 goes to 0, then 2 to 1. The other order
        // would overwrite rows before they are read.
        for (int y = 0; y + 1 < rows; ++y)
            std::memcpy(image.scanLine(y), image.scanLine(y + 1), bytes);
    } else {
        for (int y = rows - 1; y > 0; --y)
            std::memcpy(image.scanLine(y), image.scanLine(y - 1), bytes);
    }
}

int TWFall::RealPal() { return 0; }

void TWFall::SetBackColor(QColor colour) {
    BackColor_ = colour;
    update();
}

void TWFall::SetTransparency(bool transparent) {
    Transparent_ = transparent;
    update();
}

void TWFall::SetStretch(bool stretch) {
    Stretch_ = stretch;
    update();
}

void TWFall::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (SourceBitmap_ == nullptr) {
        if (!Transparent_) painter.fillRect(rect(), BackColor_);
        return;
    }
    if (Stretch_) {
        painter.drawImage(FullRect_, *SourceBitmap_);
    } else {
        painter.drawImage(FullRect_.topLeft(), *SourceBitmap_, FullRect_);
    }
}
