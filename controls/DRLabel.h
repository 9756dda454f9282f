// TDRLabel: a label whose text carries a drop shadow (stand-in for the component-pack label).
// The spectrum window's zoom selectors Z1 … Z16 (Tahoma −16 bold, white when selected, grey
// otherwise, clickable) and the main window's thousands separator use it.
//
// The caption is drawn at the top left in the control's font: first in ShadowColor moved by
// ShadowDepth pixels right and down, then in FontColor. The background is not painted, so the
// panel behind shows through. OnClick comes from a left click. GUI thread only.
#pragma once

#include <QColor>
#include <QString>

#include "controls/GraphicControl.h"

class TDRLabel : public TGraphicControl {
    Q_OBJECT
  public:
    explicit TDRLabel(QWidget* parent = nullptr);

    QString Caption() const { return Caption_; }
    void SetCaption(const QString& caption);
    QColor FontColor() const { return FontColor_; }
    void SetFontColor(QColor colour);
    QColor ShadowColor() const { return ShadowColor_; }
    void SetShadowColor(QColor colour);
    int ShadowDepth() const { return ShadowDepth_; }
    void SetShadowDepth(int pixels);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString Caption_;
    QColor FontColor_{255, 255, 255};
    QColor ShadowColor_{0, 0, 0};
    int ShadowDepth_ = 1;
};
