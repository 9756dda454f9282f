/*
 * Paints a button from two picture sets loaded once in the constructor and indexed by mode. A
 * click updates the down state before it reaches the base class, and putting one button down
 * releases its siblings.
 */
#include "controls/ModeButt.h"

#include <QPainter>

#include "controls/Pictures.h"

TModeButt::TModeButt(QWidget* parent) : TGraphicControl(parent) {
    setFixedSize(51, 26);
    // The loop bound and both arrays rely on the modes being numbered 0 to 6 without gaps, so a
    // new mode needs all three enlarged.
    for (int m = 0; m < 7; ++m) {
        const QString name = PictureName(TButtMode(m));
        onBitmaps_[m] = TransparentControlPicture(name + "ON");
        offBitmaps_[m] = TransparentControlPicture(name + "OFF");
    }
}

const char* TModeButt::PictureName(TButtMode mode) {
    switch (mode) {
        case TButtMode::bAM:
            return "AM";
        case TButtMode::bECSS:
            return "ECSS";
        case TButtMode::bFM:
            return "FM";
        case TButtMode::bLSB:
            return "LSB";
        case TButtMode::bUSB:
            return "USB";
        case TButtMode::bCW:
            return "CW";
        case TButtMode::bDRM:
            return "DRM";
    }
    return "AM";
}

void TModeButt::Click() {
    if (RadioButton_) SetDown(true);
    TGraphicControl::Click();
}

void TModeButt::SetDown(bool down) {
    Down_ = down;
    if (down) {
        if (QWidget* parent = parentWidget()) {
            for (TModeButt* sibling :
                 parent->findChildren<TModeButt*>(Qt::FindDirectChildrenOnly)) {
                // The nested call passes false and so skips this loop, which ends the recursion
                // after one level.
                if (sibling != this) sibling->SetDown(false);
            }
        }
    }
    update();
}

void TModeButt::SetMode(TButtMode mode) {
    Mode_ = mode;
    update();
}

void TModeButt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int m = int(Mode_);
    p.drawImage(0, 0, Down_ ? onBitmaps_[m] : offBitmaps_[m]);
}
