// TSevenSegDisp: one decimal digit drawn as seven segments (stand-in for the component-pack
// display). The main window shows the tuned frequency on ten of them, D9 … D0.
//
// Value is 0 … 9 (other values are refused). Lit segments are drawn in Color, unlit ones faintly
// in OffColor, on BackColor; the segments scale with the control's size, so the larger digits
// D9 … D3 are simply larger controls. Leading-zero blanking is the window's: it hides the
// control. Mouse: the standard events (enter, leave and press select and step the digit).
// GUI thread only.
#pragma once

#include <QColor>

#include "controls/GraphicControl.h"

class TSevenSegDisp : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TSevenSegDisp(QWidget* parent = nullptr);

    int Value() const { return Value_; }
    void SetValue(int value);
    QColor Color() const { return Color_; }
    void SetColor(QColor colour);
    QColor OffColor() const { return OffColor_; }
    void SetOffColor(QColor colour);
    QColor BackColor() const { return BackColor_; }
    void SetBackColor(QColor colour);

    // Bit s (0 = a … 6 = g, the usual segment letters) is set when segment s is lit for digit.
    static int SegmentsOf(int digit);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int Value_ = 0;
    QColor Color_{218, 232, 241};
    QColor OffColor_{24, 28, 34};
    QColor BackColor_{0, 0, 0};
};
