// TAdvanceBar: a flat progress bar in a sunken one-pixel frame (black top and left, white right
// and bottom). Used as the playback position bar WTrack of the advanced window.
//
// Position stays within 0 … Max. The bar covers (width − 4) × Position / Max pixels from the
// left (Orientation 0) or (height − 4) × Position / Max from the bottom (Orientation 1), inside
// a 2-pixel border; a Max of 0 (or less) shows an empty bar. A new bar is 80 × 15 with Max 100,
// Position 20, a lime bar on black. GUI thread only.
#pragma once

#include <QColor>

#include "controls/GraphicControl.h"

class TAdvanceBar : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TAdvanceBar(QWidget* parent = nullptr);

    int Position() const { return Position_; }
    // Limited to 0 … Max.
    void SetPosition(int position);
    int Max() const { return Max_; }
    // Position is limited to the new range.
    void SetMax(int max);
    // Position += n (or −= n), limited to 0 … Max.
    void Inc(int n);
    void Dec(int n);
    QColor BarColor() const { return BarColor_; }
    void SetBarColor(QColor colour);
    QColor BackColor() const { return BackColor_; }
    void SetBackColor(QColor colour);
    // 0 horizontal (grows to the right), 1 vertical (grows upwards); other values are refused.
    int Orientation() const { return Orientation_; }
    void SetOrientation(int orientation);

    // The pixels the bar fills for the current size and values; empty when there are none.
    QRect BarRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor BackColor_{0, 0, 0};
    QColor BarColor_{0, 255, 0};
    int Max_ = 100;
    int Orientation_ = 0;
    int Position_ = 20;
};
