// THScale: a horizontal ruler with a start and a stop value (stand-in for the component-pack
// ruler). The spectrum window's frequency scale FF1Scale uses it with the ends set to the left
// and right plot edges in kHz (ViewLeftFreq × 0.001, ViewRightFreq × 0.001), Factor 1, the
// ruler along the top edge and plain numbers (no unit text).
//
// The value at pixel x runs linearly from StartVal at x = 0 to StopVal at x = width − 1 (the
// other way round when Reversed); the labels show value × Factor. Labelled ticks fall on round
// values (1, 2 or 5 times a power of ten) spaced so that the labels never touch, with 4 or 5
// unlabelled ticks between them. Colour is the background (the window colours it white while
// the mouse is over it). Mouse: the standard events, which the window uses to drag the view.
// GUI thread only.
#pragma once

#include <QColor>

#include "controls/GraphicControl.h"

class THScale : public TGraphicControl {
    Q_OBJECT
  public:
    explicit THScale(QWidget* parent = nullptr);

    double StartVal() const { return StartVal_; }
    void SetStartVal(double value);
    double StopVal() const { return StopVal_; }
    void SetStopVal(double value);
    // Both ends at once, with one repaint.
    void SetRange(double startVal, double stopVal);
    double Factor() const { return Factor_; }
    void SetFactor(double factor);
    bool Reversed() const { return Reversed_; }
    void SetReversed(bool reversed);
    QColor Color() const { return Color_; }
    void SetColor(QColor colour);
    QColor FontColor() const { return FontColor_; }
    void SetFontColor(QColor colour);

    // The value (before Factor) at a pixel column.
    double ValueAt(int x) const;

    // The spacing of the labelled ticks (in displayed units, after Factor) for the current
    // ends, width and font; 0 when the ruler has no span.
    double LabelStep() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double StartVal_ = 0.0;
    double StopVal_ = 1000.0;
    double Factor_ = 1.0;
    bool Reversed_ = false;
    QColor Color_{218, 232, 241};
    QColor FontColor_{0, 0, 0};
};
