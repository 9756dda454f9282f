// TFreeButton: a flat button with a draw colour, a caption and a caption font (stand-in for the
// component-pack button). The spectrum window's SP and WF buttons (draw colour yellow when
// down, silver when up), the recording buttons (draw colours, caption font colour and size by
// state) and the OK / Cancel buttons of the small windows use it.
//
// Look: a flat face in DrawColor with a one-pixel darker outline; when Down, a dark inner frame
// on the top and left makes it look pressed and the caption moves one pixel right and down.
// The caption is centred in the control's font (font size through setFont) and FontColor. The
// control does not change Down by itself: a click raises OnClick. GUI thread only.
#pragma once

#include <QColor>
#include <QString>

#include "controls/GraphicControl.h"

class TFreeButton : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TFreeButton(QWidget* parent = nullptr);

    QString Caption() const { return Caption_; }
    void SetCaption(const QString& caption);
    bool Down() const { return Down_; }
    void SetDown(bool down);
    QColor DrawColor() const { return DrawColor_; }
    void SetDrawColor(QColor colour);
    QColor FontColor() const { return FontColor_; }
    void SetFontColor(QColor colour);
    // The caption font's size in points (the recording buttons switch between 8 and 7).
    int FontSize() const { return font().pointSize(); }
    void SetFontSize(int points);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString Caption_;
    bool Down_ = false;
    QColor DrawColor_ = WinColor(15788001);
    QColor FontColor_{0, 0, 0};
};
