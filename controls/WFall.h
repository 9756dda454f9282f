// TWFall: shows a picture prepared elsewhere, one to one or stretched, and reports the mouse.
//
// The spectrum window draws each frame into an off-screen image and attaches it with Fill; the
// control keeps no image of its own, so a paint is a single copy. The attached image is not
// owned: the caller keeps it alive while it is attached (Fill(nullptr) detaches it).
//
// The control is opaque: nothing is erased behind it, so whatever it does not paint (the area
// beyond a smaller one-to-one picture, or everything while Transparent with no picture) keeps
// what was shown there before.
//
// GUI thread only. The attached image is read while painting; a caller that draws into it
// from another thread must not do so while the GUI thread may paint (it holds its own lock
// across both, as the spectrum window does with its bitmap locks).
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include "controls/GraphicControl.h"

class TWFall : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TWFall(QWidget* parent = nullptr);

    // Attaches the picture and repaints; nullptr forgets the picture without repainting. The
    // rectangles are set from the control's size when Stretch is set, else from the picture's
    // size, at the time of the call: a later resize takes effect at the next Fill.
    void Fill(QImage* bitmap);

    // Scroll the attached picture by one pixel row: ScrUp moves everything up, ScrDown down;
    // the row that is uncovered keeps its previous pixels. With Stretch the scroll happens on
    // the control's surface; without, in the attached image itself (the control shows it at the
    // next paint). Nothing happens with no picture attached.
    void ScrUp();
    void ScrDown();

    // Realises the palette selected into the control's device. Qt paints in true colour and has
    // no device palette, so no entry ever needs mapping: always 0.
    int RealPal();

    QColor BackColor() const { return BackColor_; }
    void SetBackColor(QColor colour);
    bool Transparent() const { return Transparent_; }
    void SetTransparency(bool transparent);
    bool Stretch() const { return Stretch_; }
    void SetStretch(bool stretch);

    // The attached picture and the rectangles of the last Fill (for the windows and tests).
    QImage* SourceBitmap() const { return SourceBitmap_; }
    int SourceWidth() const { return SourceWidth_; }
    int SourceHeight() const { return SourceHeight_; }
    QRect FullRect() const { return FullRect_; }
    QRect UpperRect() const { return UpperRect_; }
    QRect LowerRect() const { return LowerRect_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void scrollOneRow(int direction);

    // --- properties ---
    QColor BackColor_{128, 128, 128};
    bool Transparent_ = false;
    bool Stretch_ = true;

    // --- attached picture ---
    QImage* SourceBitmap_ = nullptr;
    int SourceWidth_ = 0;
    int SourceHeight_ = 0;
    QRect FullRect_;
    QRect UpperRect_;
    QRect LowerRect_;
};
