// Tgradgauge: a horizontal gauge filled with a colour gradient up to its progress, with a
// centred caption (stand-in for the component-pack gauge). The windows use it for Volume,
// AGCThr, BlankLevel, DenLevel, SQLevel and Qfactor: their handlers turn the mouse x into a
// progress (x · MaxValue / width) and write it back, and read Progress.
//
// Progress is an integer limited to 0 … MaxValue. The filled part covers
// width × Progress / MaxValue pixels from the left (nothing when MaxValue is 0); the gradient
// runs from StartColor at the left edge to EndColor at the right edge of the whole gauge, so a
// higher setting shows the warmer end. GUI thread only.
#pragma once

#include <QColor>
#include <QString>

#include "controls/GraphicControl.h"

class Tgradgauge : public TGraphicControl {
    Q_OBJECT
  public:
    explicit Tgradgauge(QWidget* parent = nullptr);

    int MaxValue() const { return MaxValue_; }
    // Progress is limited to the new range.
    void SetMaxValue(int maxValue);
    int Progress() const { return Progress_; }
    void SetProgress(int progress);
    QString Caption() const { return Caption_; }
    void SetCaption(const QString& caption);
    QColor StartColor() const { return StartColor_; }
    void SetStartColor(QColor colour);
    QColor EndColor() const { return EndColor_; }
    void SetEndColor(QColor colour);
    QColor BackColor() const { return BackColor_; }
    void SetBackColor(QColor colour);
    QColor FontColor() const { return FontColor_; }
    void SetFontColor(QColor colour);

    // Width of the filled part, pixels.
    int FilledWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int MaxValue_ = 100;
    int Progress_ = 0;
    QString Caption_;
    QColor StartColor_{10, 60, 130};
    QColor EndColor_{110, 200, 255};
    QColor BackColor_{22, 26, 34};
    QColor FontColor_{255, 255, 255};
};
