// TAdButt: a two-state button drawn from an "on" and an "off" picture, with a centred caption;
// optionally one of a radio group.
//
// Sizes (width × height, pictures, caption x offset, caption top):
//     Small   39 × 22   "BUTTON39ON"  / "BUTTON39OFF"   0   6
//     Medium  63 × 22   "BUTTON63ON"  / "BUTTON63OFF"  +4   6
//     Big    118 × 22   "BUTTON118ON" / "BUTTON118OFF" +7   6
//     Grey   135 × 22   "GREYKEYOFF"  / "GREYKEYOFF"   +7   1
// The control has the fixed size of its Size.
//
// Click: with RadioButton the button goes down and every other TAdButt of the same parent goes
// up (put each radio group on a panel of its own); without RadioButton a click does not change
// Down, the window's handler toggles it. Then OnClick.
//
// Caption: Tahoma 8 points bold at the screen's logical resolution (DejaVu Sans Bold where
// Tahoma is missing), colour FontColorON when down, FontColorOFF when up, centred on the
// button and moved right by the offset of Size. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include "controls/GraphicControl.h"

enum class TAdButtSize { Small, Medium, Big, Grey };

class TAdButt : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TAdButt(QWidget* parent = nullptr);

    void Click() override;

    bool RadioButton() const { return RadioButton_; }
    void SetRadio(bool radio) { RadioButton_ = radio; }
    bool Down() const { return Down_; }
    void SetDown(bool down);
    QString Caption() const { return Caption_; }
    void SetCaption(const QString& caption);
    TAdButtSize Size() const { return Size_; }
    void SetSize(TAdButtSize size);
    QColor FontColorON() const { return FontColorON_; }
    void SetFontColorON(QColor colour);
    QColor FontColorOFF() const { return FontColorOFF_; }
    void SetFontColorOFF(QColor colour);

    // Where the caption is drawn (left and top of its text), for the current Size and Caption.
    QPoint CaptionOrigin() const;
    // The caption font (made once at construction).
    QFont CaptionFont() const { return captionFont_; }

    // Size, picture names and caption offsets of a Size.
    struct SizeLayout {
        int width;
        int height;
        const char* onPicture;
        const char* offPicture;
        int captionOffsetX;
        int captionY;
    };
    static SizeLayout LayoutOf(TAdButtSize size);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void ResetBitmap();
    void myCreateFont();

    // --- properties ---
    bool RadioButton_ = false;
    bool Down_ = true;
    QString Caption_ = "AdB";
    TAdButtSize Size_ = TAdButtSize::Small;
    QColor FontColorON_{255, 255, 255};
    QColor FontColorOFF_{128, 128, 128};

    // --- drawing objects ---
    QFont captionFont_;
    QImage onBitmap_;
    QImage offBitmap_;
};
