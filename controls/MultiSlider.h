// TMultiSlider: a focusable range slider with two outer thumbs that bound a range and an
// optional centre thumb inside it, all holding double values.
//
// The spectrum window uses it for Gain and Level (vertical, inverted, the centre thumb is the
// value), Contrast and Brightness (horizontal, centre thumb) and PassBand (horizontal, the two
// outer thumbs are the edges); the main window for IFGain.
//
// Values: every user action (mouse or keyboard) keeps
//     PosMin <= PosLeft <= PosCenter <= PosRight <= PosMax
// except Ctrl with an arrow key, which moves the centre thumb by one pixel step without limiting
// it to the range. Writes through SetDProperty (and the named setters) are stored as given,
// without clamping, and only repaint: they never raise OnChange.
//
// Events: OnChange after a drag step or an arrow key that moved a value; OnMousePressed at every
// press, on a thumb or not; OnMouseReleased at the release that ends a drag.
//
// Geometry (pixels, along the track = x when Horizontal, y otherwise):
//     thickness t   = max(SliderSize, SliderMinHeight), minus 1 when even
//     TrackMargin   = min(t, SliderSize) * 3 / 4
//     TrackLength   = length along the track - 2 * TrackMargin
//     GetWindowCoord(v) = int(f * TrackLength + 0.5) + TrackMargin,
//         f = (v - PosMin) / (PosMax - PosMin), or (PosMax - v) / (PosMax - PosMin) if Inverted
// GetSliderPos is its exact inverse. With tick marks on the top/left side the slider is moved
// 8 pixels down (horizontal) or 6 right (vertical).
//
// Threads: the GUI thread does everything, except that the display thread reads the double
// values (GetDProperty, PosCenter); those are relaxed atomics, so such a read is a plain,
// race-free read of the last value written.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include "controls/Events.h"
#include "platform/Shared.h"

enum TTickMarks { tmNone, tmBottomRight, tmTopLeft, tmBoth };
enum TDitherStyle { ds100, ds50, ds25, ds10 };

class TMultiSlider : public QWidget {
    Q_OBJECT
  public:
    // Property indices of the indexed accessors.
    enum : int {
        piPosMin = 0,
        piPosMax = 1,
        piPosLeft = 2,
        piPosRight = 3,
        piVisualMin = 4,
        piVisualMax = 5,
        piHorizontal = 7,
        piVisualMinMax = 8,
        piColor = 9,
        piRangeColor = 10,
        piVisualMinMaxColor = 11,
        piPosCenter = 12,
        piShowCenter = 13,
        piInverted = 14,
        piRangeColor2 = 15,
        piSliderSize = 16,
        piCtl3D = 17,
        piIntegerValues = 18,
        piAutoSize = 19,
        piShowArrows = 20,
        piShowLabels = 21,
        piFrequency = 22,
        piShowSliderLabels = 23,
        piSliderMinHeight = 24,
        piDoubleBuffered = 25,
        piMinFixed = 26,
        piMaxFixed = 27,
    };
    // What a mouse drag moves.
    enum : int { dtLowerThumb = 0, dtUpperThumb = 1, dtRange = 2, dtCenter = 3 };

    // 200 × 21, tab stop on; auto-sized at once (AutoSize is on by default).
    explicit TMultiSlider(QWidget* parent = nullptr);

    // --- indexed accessors ---
    // Doubles: indices 0, 1, 2, 3, 4, 5, 12, 22; other indices are ignored. Stored as given.
    void SetDProperty(int index, double value);
    // With IntegerValues, PosLeft reads rounded down, PosRight rounded up and PosCenter to the
    // nearest integer. Any index that is not a double reads 0.
    double GetDProperty(int index) const;
    void SetBProperty(int index, bool value);
    bool GetBProperty(int index) const;
    void SetCProperty(int index, QColor value);
    QColor GetCProperty(int index) const;
    void SetIProperty(int index, int value);
    int GetIProperty(int index) const;
    void SetTickMarks(TTickMarks value);
    // Brush style of the marked sub-range; switches dithering off.
    void SetVisualMinMaxStyle(Qt::BrushStyle value);
    // Dotted fill of the marked sub-range; resets the brush style to solid.
    void SetVisualDitherStyle(TDitherStyle value);

    // --- named properties (through the indexed accessors) ---
    double PosMin() const { return GetDProperty(piPosMin); }
    void SetPosMin(double v) { SetDProperty(piPosMin, v); }
    double PosMax() const { return GetDProperty(piPosMax); }
    void SetPosMax(double v) { SetDProperty(piPosMax, v); }
    double PosLeft() const { return GetDProperty(piPosLeft); }
    void SetPosLeft(double v) { SetDProperty(piPosLeft, v); }
    double PosRight() const { return GetDProperty(piPosRight); }
    void SetPosRight(double v) { SetDProperty(piPosRight, v); }
    double PosCenter() const { return GetDProperty(piPosCenter); }
    void SetPosCenter(double v) { SetDProperty(piPosCenter, v); }
    double VisualMin() const { return GetDProperty(piVisualMin); }
    void SetVisualMin(double v) { SetDProperty(piVisualMin, v); }
    double VisualMax() const { return GetDProperty(piVisualMax); }
    void SetVisualMax(double v) { SetDProperty(piVisualMax, v); }
    double Frequency() const { return GetDProperty(piFrequency); }
    void SetFrequency(double v) { SetDProperty(piFrequency, v); }

    bool Horizontal() const { return Horizontal_; }
    void SetHorizontal(bool v) { SetBProperty(piHorizontal, v); }
    bool VisualMinMax() const { return VisualMinMax_; }
    void SetVisualMinMax(bool v) { SetBProperty(piVisualMinMax, v); }
    bool ShowCenter() const { return ShowCenter_; }
    void SetShowCenter(bool v) { SetBProperty(piShowCenter, v); }
    bool Inverted() const { return Inverted_; }
    void SetInverted(bool v) { SetBProperty(piInverted, v); }
    bool MinFixed() const { return MinFixed_; }
    void SetMinFixed(bool v) { SetBProperty(piMinFixed, v); }
    bool MaxFixed() const { return MaxFixed_; }
    void SetMaxFixed(bool v) { SetBProperty(piMaxFixed, v); }
    bool IntegerValues() const { return IntegerValues_; }
    void SetIntegerValues(bool v) { SetBProperty(piIntegerValues, v); }
    bool AutoSize() const { return AutoSize_; }
    void SetAutoSize(bool v) { SetBProperty(piAutoSize, v); }
    bool ShowArrows() const { return ShowArrows_; }
    void SetShowArrows(bool v) { SetBProperty(piShowArrows, v); }
    bool ShowLabels() const { return ShowLabels_; }
    void SetShowLabels(bool v) { SetBProperty(piShowLabels, v); }
    bool ShowSliderLabels() const { return ShowSliderLabels_; }
    void SetShowSliderLabels(bool v) { SetBProperty(piShowSliderLabels, v); }
    bool DoubleBuffered() const { return DoubleBuffered_; }
    void SetDoubleBuffered(bool v) { SetBProperty(piDoubleBuffered, v); }
    bool Ctl3D() const { return Ctl3D_; }
    void SetCtl3D(bool v) { SetBProperty(piCtl3D, v); }

    QColor Color() const { return Color_; }
    void SetColor(QColor v) { SetCProperty(piColor, v); }
    QColor RangeColor() const { return RangeColor_; }
    void SetRangeColor(QColor v) { SetCProperty(piRangeColor, v); }
    QColor RangeColor2() const { return RangeColor2_; }
    void SetRangeColor2(QColor v) { SetCProperty(piRangeColor2, v); }
    QColor VisualMinMaxColor() const { return VisualMinMaxColor_; }
    void SetVisualMinMaxColor(QColor v) { SetCProperty(piVisualMinMaxColor, v); }

    int SliderSize() const { return SliderSize_; }
    void SetSliderSize(int v) { SetIProperty(piSliderSize, v); }
    int SliderMinHeight() const { return SliderMinHeight_; }
    void SetSliderMinHeight(int v) { SetIProperty(piSliderMinHeight, v); }

    TTickMarks TickMarks() const { return TickMarks_; }
    Qt::BrushStyle VisualMinMaxStyle() const { return VisualMinMaxStyle_; }
    TDitherStyle VisualMinMaxDither() const { return VisualMinMaxDither_; }

    // --- geometry ---
    int GetWindowCoord(double value) const;
    double GetSliderPos(int pixel) const;
    // The slider rectangle: the client area cut to the thumb thickness across the track.
    QRect GetSliderRect() const;
    QRect GetBoundsRect() const;
    // "%.0f" with IntegerValues, else "%.2f".
    QString GetFormatString(double value) const;
    int TrackMargin() const;
    int TrackLength() const;

    // --- drag state (for the windows and tests) ---
    bool ThumbDragging() const { return ThumbDragging_; }
    int DragTarget() const { return DragTarget_; }

    TNotifyEvent OnChange;
    TNotifyEvent OnMousePressed;
    TNotifyEvent OnMouseReleased;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Layout {
        int thickness = 0;    // t
        int acrossStart = 0;  // first pixel of the slider across the track
        int length = 0;       // pixels along the track
        int margin = 0;       // TrackMargin
        int trackLength = 0;  // TrackLength
    };
    Layout layout() const;
    int windowCoord(const Layout& l, double value) const;
    double sliderPos(const Layout& l, int pixel) const;
    // A rectangle from along-track a0..a1 and across c0..c1 (inclusive), in widget coordinates.
    QRect alongRect(int a0, int a1, int c0, int c1) const;
    QRect thumbRect(const Layout& l, double value) const;
    bool topTicks() const { return TickMarks_ == tmTopLeft || TickMarks_ == tmBoth; }
    bool bottomTicks() const { return TickMarks_ == tmBottomRight || TickMarks_ == tmBoth; }
    void applyAutoSize();
    void changed();

    // --- properties ---
    Relaxed<double> PosMin_{0.0};
    Relaxed<double> PosMax_{1.0};
    Relaxed<double> PosLeft_{0.0};
    Relaxed<double> PosRight_{1.0};
    Relaxed<double> PosCenter_{0.0};
    Relaxed<double> VisualMin_{0.0};
    Relaxed<double> VisualMax_{0.0};
    Relaxed<double> Frequency_{0.2};
    bool Horizontal_ = false;
    bool VisualMinMax_ = true;
    bool ShowCenter_ = true;
    bool Inverted_ = false;
    bool MinFixed_ = true;
    bool MaxFixed_ = true;
    bool IntegerValues_ = false;
    bool AutoSize_ = true;
    bool ShowArrows_ = true;
    bool ShowLabels_ = false;
    bool ShowSliderLabels_ = false;
    bool DoubleBuffered_ = true;
    bool Ctl3D_ = true;
    QColor Color_ = SystemColor::Window();
    QColor RangeColor_ = SystemColor::Highlight();
    QColor RangeColor2_ = SystemColor::Highlight();
    QColor VisualMinMaxColor_{255, 255, 0};
    Qt::BrushStyle VisualMinMaxStyle_ = Qt::SolidPattern;
    TDitherStyle VisualMinMaxDither_ = ds100;
    int SliderSize_ = 19;
    int SliderMinHeight_ = 0;
    TTickMarks TickMarks_ = tmBottomRight;

    // --- drag state ---
    bool ThumbDragging_ = false;
    int DragTarget_ = dtLowerThumb;
    QPoint grabOffset_;
    bool inAutoSize_ = false;
};
