// TSMeter: a round dial meter (stand-in for the component-pack dial) — the spectrum window's
// S-meter: scale 100, nine main ticks, caption "S-units", starting position 56.
//
// The scale runs over a 120° arc, 0 at the left end and Scale at the right end; the main ticks
// divide it into equal parts and carry the S-unit numbers 1 … 9 (the last quarter of the arc, from
// S 7 on, is drawn red), with a short tick between each two. The needle shows Position limited
// to 0 … Scale: the receiver writes positions beyond the scale, the dial stops at its ends.
// GUI thread only.
#pragma once

#include <QColor>
#include <QString>

#include "controls/GraphicControl.h"

class TSMeter : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TSMeter(QWidget* parent = nullptr);

    int Position() const { return Position_; }
    // Stored as given; the needle is limited to the scale.
    void SetPosition(int position);
    int Scale() const { return Scale_; }
    void SetScale(int scale);
    int MainTicks() const { return MainTicks_; }
    void SetMainTicks(int count);
    QString Caption() const { return Caption_; }
    void SetCaption(const QString& caption);

    // The needle angle in degrees for the current Position: 150 at 0 (left) … 30 at Scale
    // (right), counter-clockwise from the positive x axis.
    double NeedleAngle() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int Position_ = 56;
    int Scale_ = 100;
    int MainTicks_ = 9;
    QString Caption_ = "S-units";
};
