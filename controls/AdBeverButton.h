// TAdBeverButton: a bevelled push button with a face colour and a caption (stand-in for the
// component-pack button). The main window's StartStop button, the AGC speed buttons and the
// tracking buttons use it; their handlers set the face colour (given as Windows colour values,
// see WinColor) and show a button pressed or released through Down.
//
// Look: the face is shaded from a lighter tint of Color at the top to a darker one at the
// bottom, inside a 2-pixel bevel that is raised when up and sunken when Down (the caption then
// moves one pixel right and down). The control does not change Down by itself: a click raises
// OnClick and the window decides. GUI thread only.
#pragma once

#include <QColor>
#include <QString>

#include "controls/GraphicControl.h"

class TAdBeverButton : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TAdBeverButton(QWidget* parent = nullptr);

    QString Caption() const { return Caption_; }
    void SetCaption(const QString& caption);
    QColor Color() const { return Color_; }
    void SetColor(QColor colour);
    QColor FontColor() const { return FontColor_; }
    void SetFontColor(QColor colour);
    bool Down() const { return Down_; }
    void SetDown(bool down);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString Caption_;
    QColor Color_ = WinColor(692486);  // red 6, green 145, blue 10
    QColor FontColor_{255, 255, 255};
    bool Down_ = false;
};
