// TNakedSlider: a thin track slider with a vertical-bar thumb and tick marks (stand-in for the
// component-pack slider). The spectrum window's waterfall speed WF1Speed and the four sliders of
// the I/Q balancing window use it.
//
// Values are integers Min … Max; Position is always within them. Horizontal sliders grow to
// the right, vertical ones upwards (Min at the bottom). OnChange is raised whenever Position
// changes, by the user or by SetPosition (a write of the current value raises nothing), except
// while the slider's signals are blocked (QSignalBlocker): a window that places its sliders
// blocks them, so that placing raises nothing. Mouse: a press on the slider moves the thumb under
// the pointer and a drag follows it. Keys (when focused): the arrow keys step by 1 (Right and Up
// increase), Page Up / Page Down by StepPage, Home / End go to Min / Max.
//
// Threads: the GUI thread does everything; the display thread reads Position (a relaxed atomic,
// so that read is race-free).
#pragma once

#include <QColor>

#include "controls/GraphicControl.h"
#include "platform/Shared.h"

enum TTrackOrientation { trHorizontal, trVertical };

class TNakedSlider : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TNakedSlider(QWidget* parent = nullptr);

    int Min() const { return Min_; }
    void SetMin(int min);
    int Max() const { return Max_; }
    void SetMax(int max);
    // Limited to Min … Max.
    int Position() const { return Position_; }
    void SetPosition(int position);
    TTrackOrientation Orientation() const { return Orientation_; }
    void SetOrientation(TTrackOrientation orientation);
    // Track thickness across the slider, pixels.
    int Thickness() const { return Thickness_; }
    void SetThickness(int pixels);
    // Tick spacing in value units; 0 draws no ticks.
    int Frequency() const { return Frequency_; }
    void SetFrequency(int step);
    int StepPage() const { return StepPage_; }
    void SetStepPage(int step) { StepPage_ = step; }

    // The thumb's pixel along the track for a value, and the value for a pixel (nearest,
    // limited to Min … Max).
    int ValueToPixel(int value) const;
    int PixelToValue(int pixel) const;

    TNotifyEvent OnChange;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int usableLength() const;
    void moveTo(int position);

    int Min_ = 0;
    int Max_ = 10;
    Relaxed<int> Position_{0};
    TTrackOrientation Orientation_ = trHorizontal;
    int Thickness_ = 4;
    int Frequency_ = 1;
    int StepPage_ = 2;
    bool dragging_ = false;
};
