/*
 * Draws and operates a slider with a lower and an upper thumb, an optional centre thumb and a
 * draggable range between them. Indexed setters store values as given and request a repaint; the
 * ones that affect the outer size also refit the widget. Mouse, keyboard and paint code work in
 * "along" and "across" pixels, so one code path serves both orientations, and they share one
 * geometry that is computed afresh from the current size and settings. A press picks the drag
 * target, moves change the positions within their limits, and the release ends the drag.
 */
#include "controls/MultiSlider.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// "Integer part" of a pixel or step computation, kept inside the int range: values stored
// without clamping (SetDProperty) may lie anywhere, and converting an out-of-range double to int
// is undefined.
int truncToInt(double x) {
    // NaN and infinity become 0. The bound of 1e9 stays well below the int maximum of about 2.1e9,
    // so callers can still add a margin or a step to the result without overflow.
    if (!std::isfinite(x)) return 0;
    return static_cast<int>(std::clamp(x, -1.0e9, 1.0e9));
}

// Unlike std::clamp, this is also defined when lo is greater than hi, which can happen because the
// setters do not enforce an order between the stored positions.
double limit(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Upper bound for the tick marks drawn in one paint, so that a tiny Frequency cannot stall the
// GUI thread; far more than a track has pixels.
constexpr int maxTicks = 10000;

}  // namespace

TMultiSlider::TMultiSlider(QWidget* parent) : QWidget(parent) {
    // Arrow keys only arrive while the widget has the focus; this policy lets it take the focus by
    // Tab and by click.
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 21);
    // Qt holds back the resize event of a widget that has not been shown yet, so the first fit is
    // done here instead of waiting for resizeEvent.
    applyAutoSize();
}

// ---------------------------------------------------------------------------------------------
// Indexed accessors

void TMultiSlider::SetDProperty(int index, double value) {
    // Values are neither clamped nor put in order, and OnChange is not called, so a caller may set
    // the limits and positions in any sequence. An unknown index returns before the repaint.
    switch (index) {
        case piPosMin:
            PosMin_ = value;
            break;
        case piPosMax:
            PosMax_ = value;
            break;
        case piPosLeft:
            PosLeft_ = value;
            break;
        case piPosRight:
            PosRight_ = value;
            break;
        case piVisualMin:
            VisualMin_ = value;
            break;
        case piVisualMax:
            VisualMax_ = value;
            break;
        case piPosCenter:
            PosCenter_ = value;
            break;
        case piFrequency:
            Frequency_ = value;
            break;
        default:
            return;
    }
    update();
}

double TMultiSlider::GetDProperty(int index) const {
    switch (index) {
        case piPosMin:
            return PosMin_;
        case piPosMax:
            return PosMax_;
        case piPosLeft:
            // Integer mode rounds only what is reported; the stored positions keep their
            // fractions. The edges round outward so that the reported range covers the exact one:
            // 2.3 and 7.1 read as 2 and 8, while a centre of 4.5 reads as 5.
            return IntegerValues_ ? std::floor(PosLeft_.load()) : PosLeft_.load();
        case piPosRight:
            return IntegerValues_ ? std::ceil(PosRight_.load()) : PosRight_.load();
        case piPosCenter:
            return IntegerValues_ ? std::floor(PosCenter_.load() + 0.5) : PosCenter_.load();
        case piVisualMin:
            return VisualMin_;
        case piVisualMax:
            return VisualMax_;
        case piFrequency:
            return Frequency_;
        default:
            return 0.0;
    }
}

void TMultiSlider::SetBProperty(int index, bool value) {
    // Set by the properties that feed the size computed in applyAutoSize. The refit has to wait
    // until after the switch because it reads the newly stored flag.
    bool resizes = false;
    switch (index) {
        case piHorizontal:
            Horizontal_ = value;
            resizes = true;
            break;
        case piVisualMinMax:
            VisualMinMax_ = value;
            break;
        case piShowCenter:
            ShowCenter_ = value;
            break;
        case piInverted:
            Inverted_ = value;
            break;
        case piCtl3D:
            Ctl3D_ = value;
            break;
        case piIntegerValues:
            IntegerValues_ = value;
            break;
        case piAutoSize:
            AutoSize_ = value;
            resizes = true;
            break;
        case piShowArrows:
            ShowArrows_ = value;
            break;
        case piShowLabels:
            ShowLabels_ = value;
            resizes = true;
            break;
        case piShowSliderLabels:
            ShowSliderLabels_ = value;
            resizes = true;
            break;
        case piDoubleBuffered:
            DoubleBuffered_ = value;
            break;
        case piMinFixed:
            MinFixed_ = value;
            break;
        case piMaxFixed:
            MaxFixed_ = value;
            break;
        default:
            return;
    }
    if (resizes) applyAutoSize();
    update();
}

bool TMultiSlider::GetBProperty(int index) const {
    switch (index) {
        case piHorizontal:
            return Horizontal_;
        case piVisualMinMax:
            return VisualMinMax_;
        case piShowCenter:
            return ShowCenter_;
        case piInverted:
            return Inverted_;
        case piCtl3D:
            return Ctl3D_;
        case piIntegerValues:
            return IntegerValues_;
        case piAutoSize:
            return AutoSize_;
        case piShowArrows:
            return ShowArrows_;
        case piShowLabels:
            return ShowLabels_;
        case piShowSliderLabels:
            return ShowSliderLabels_;
        case piDoubleBuffered:
            return DoubleBuffered_;
        case piMinFixed:
            return MinFixed_;
        case piMaxFixed:
            return MaxFixed_;
        default:
            return false;
    }
}

void TMultiSlider::SetCProperty(int index, QColor value) {
    switch (index) {
        case piColor:
            Color_ = value;
            break;
        case piRangeColor:
            RangeColor_ = value;
            break;
        case piRangeColor2:
            RangeColor2_ = value;
            break;
        case piVisualMinMaxColor:
            VisualMinMaxColor_ = value;
            break;
        default:
            return;
    }
    update();
}

QColor TMultiSlider::GetCProperty(int index) const {
    switch (index) {
        case piColor:
            return Color_;
        case piRangeColor:
            return RangeColor_;
        case piRangeColor2:
            return RangeColor2_;
        case piVisualMinMaxColor:
            return VisualMinMaxColor_;
        default:
            return QColor();
    }
}

void TMultiSlider::SetIProperty(int index, int value) {
    switch (index) {
        case piSliderSize:
            SliderSize_ = value;
            break;
        case piSliderMinHeight:
            SliderMinHeight_ = value;
            break;
        default:
            return;
    }
    // Both sizes enter the track thickness in layout(), so either one can change the extent the
    // widget needs.
    applyAutoSize();
    update();
}

int TMultiSlider::GetIProperty(int index) const {
    switch (index) {
        case piSliderSize:
            return SliderSize_;
        case piSliderMinHeight:
            return SliderMinHeight_;
        default:
            return 0;
    }
}

void TMultiSlider::SetTickMarks(TTickMarks value) {
    TickMarks_ = value;
    applyAutoSize();
    update();
}

void TMultiSlider::SetVisualMinMaxStyle(Qt::BrushStyle value) {
    VisualMinMaxStyle_ = value;
    // Brush style and dither exclude each other. The paint code uses the brush style only while
    // the dither is ds100, so setting a style has to reset the dither, and setting a dither puts
    // the style back to solid.
    VisualMinMaxDither_ = ds100;
    update();
}

void TMultiSlider::SetVisualDitherStyle(TDitherStyle value) {
    VisualMinMaxDither_ = value;
    VisualMinMaxStyle_ = Qt::SolidPattern;
    update();
}

// ---------------------------------------------------------------------------------------------
// Geometry

TMultiSlider::Layout TMultiSlider::layout() const {
    Layout l;
    // The larger of the two sizes decides the thickness, and an even one is reduced by 1 so that
    // the track has a middle pixel row. With SliderSize 20 and SliderMinHeight 10 the thickness is
    // 19.
    const int size = std::max(SliderSize_, SliderMinHeight_);
    l.thickness = std::max(1, size % 2 == 0 ? size - 1 : size);
    l.acrossStart = topTicks() ? (Horizontal_ ? 8 : 6) : 0;
    l.length = Horizontal_ ? width() : height();
    // The margin is kept free at both ends of the track and is also the length of a thumb, so a
    // thumb centred on an end value still fits. Thickness 19 and SliderSize 20 give 19 * 3 / 4 =
    // 14.
    l.margin = std::max(0, std::min(l.thickness, SliderSize_) * 3 / 4);
    // This is zero or negative when the widget is shorter than two margins; code that divides by
    // it has to check first. A length of 200 with margin 14 leaves 172.
    l.trackLength = l.length - 2 * l.margin;
    return l;
}

int TMultiSlider::windowCoord(const Layout& l, double value) const {
    const double span = PosMax_ - PosMin_;
    double f = 0.0;
    // With no span between the limits, f stays 0 and every value lands on the margin. Otherwise,
    // for limits 0 and 100, a track length of 172 and margin 14, the value 50 gives 86 + 14 =
    // pixel 100. Values outside the limits give pixels outside the track.
    if (span != 0.0) f = (Inverted_ ? PosMax_ - value : value - PosMin_) / span;
    return truncToInt(f * l.trackLength + 0.5) + l.margin;
}

double TMultiSlider::sliderPos(const Layout& l, int pixel) const {
    const double span = PosMax_ - PosMin_;
    // Inverse of windowCoord: pixel 100 with margin 14 and length 172 gives 0.5, the middle of the
    // span. The result is not limited, so a pointer beyond the track yields a value beyond the
    // limits and the caller has to clamp it. Without a usable track, g is 0.
    const double g = l.trackLength > 0 ? double(pixel - l.margin) / l.trackLength : 0.0;
    return Inverted_ ? PosMax_ - g * span : PosMin_ + g * span;
}

int TMultiSlider::GetWindowCoord(double value) const { return windowCoord(layout(), value); }

double TMultiSlider::GetSliderPos(int pixel) const { return sliderPos(layout(), pixel); }

int TMultiSlider::TrackMargin() const { return layout().margin; }

int TMultiSlider::TrackLength() const { return layout().trackLength; }

QRect TMultiSlider::alongRect(int a0, int a1, int c0, int c1) const {
    // QRect built from two points includes both corners, so a1 and c1 are the last pixels covered,
    // not one past them. Swapping the coordinates here is what lets the callers ignore the
    // orientation.
    return Horizontal_ ? QRect(QPoint(a0, c0), QPoint(a1, c1))
                       : QRect(QPoint(c0, a0), QPoint(c1, a1));
}

QRect TMultiSlider::thumbRect(const Layout& l, double value) const {
    const int a = windowCoord(l, value);
    // Centres the thumb on the pixel of its value: with margin 14 and the value at pixel 100 it
    // covers 93 to 106. The minimum of 1 keeps the rectangle from being empty when the margin is
    // 0.
    const int a0 = a - l.margin / 2;
    return alongRect(a0, a0 + std::max(l.margin, 1) - 1, l.acrossStart,
                     l.acrossStart + l.thickness - 1);
}

QRect TMultiSlider::GetSliderRect() const {
    const Layout l = layout();
    // Covers the full length but only the track's thickness, leaving out the bands for tick marks
    // and value texts.
    return alongRect(0, l.length - 1, l.acrossStart, l.acrossStart + l.thickness - 1);
}

QRect TMultiSlider::GetBoundsRect() const { return rect(); }

QString TMultiSlider::GetFormatString(double value) const {
    return QString::asprintf(IntegerValues_ ? "%.0f" : "%.2f", value);
}

void TMultiSlider::applyAutoSize() {
    // A resize of a visible widget calls resizeEvent at once, and that calls this method again;
    // inAutoSize_ stops the nested call. Only the extent across the track is adjusted, the length
    // stays with the owner.
    if (!AutoSize_ || inAutoSize_) return;
    const Layout l = layout();
    int extent = l.acrossStart + l.thickness;
    // Room for the value texts under (or beside) the track whenever some are drawn there.
    if (ShowLabels_ || ShowSliderLabels_) {
        const QFontMetrics fm(font());
        extent +=
            Horizontal_ ? fm.height() + 2 : fm.horizontalAdvance(GetFormatString(PosMax_)) + 3;
    }
    // These widths have to match the offset of the value texts in paintEvent, which start beyond
    // the same 6 or 8 pixels. A horizontal slider of thickness 19 with bottom ticks and no texts
    // becomes 25 high.
    if (bottomTicks()) extent += Horizontal_ ? 6 : 8;
    inAutoSize_ = true;
    if (Horizontal_ && height() != extent) resize(width(), extent);
    if (!Horizontal_ && width() != extent) resize(extent, height());
    inAutoSize_ = false;
}

void TMultiSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyAutoSize();
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TMultiSlider::mousePressEvent(QMouseEvent* event) {
    // Pressing another button during a drag must not change the target or the grab offset, and it
    // is not reported either.
    if (ThumbDragging_) return;
    const Layout l = layout();
    const QPoint p = event->position().toPoint();
    const int along = Horizontal_ ? p.x() : p.y();
    const int across = Horizontal_ ? p.y() : p.x();

    // The geometric first thumb is the lower value, or the upper one when Inverted.
    const QRect lower = thumbRect(l, PosLeft_);
    const QRect upper = thumbRect(l, PosRight_);
    // From here on "first" is the thumb at the lower pixel and "second" the one at the higher
    // pixel. The targets and fixed flags are swapped along with the rectangles, so the hit test
    // needs no further case for Inverted.
    const QRect& first = Inverted_ ? upper : lower;
    const QRect& second = Inverted_ ? lower : upper;
    const int firstTarget = Inverted_ ? dtUpperThumb : dtLowerThumb;
    const int secondTarget = Inverted_ ? dtLowerThumb : dtUpperThumb;
    const bool firstFixed = Inverted_ ? MaxFixed_ : MinFixed_;
    const bool secondFixed = Inverted_ ? MinFixed_ : MaxFixed_;
    const int firstEnd = Horizontal_ ? first.right() : first.bottom();
    const int secondStart = Horizontal_ ? second.left() : second.top();

    // The tests run in order of priority: first thumb, second, centre, then the range. Where the
    // outer thumbs overlap, the first one wins unless it is fixed, in which case the second can be
    // taken. With no hit the target stays -1 and no drag starts, but OnMousePressed is still
    // called.
    int target = -1;
    double grabbed = 0.0;  // the value whose pixel the pointer keeps its offset to
    if (!firstFixed && first.contains(p)) {
        target = firstTarget;
    } else if (!secondFixed && second.contains(p)) {
        target = secondTarget;
    } else if (ShowCenter_ && thumbRect(l, PosCenter_).contains(p)) {
        target = dtCenter;
    } else if (along > firstEnd && along < secondStart && across >= l.acrossStart &&
               across < l.acrossStart + l.thickness) {
        // The range is only hit strictly between the outer thumbs and within the track's
        // thickness, so presses on ticks or texts do not grab it.
        target = dtRange;
    }
    if (target >= 0) {
        switch (target) {
            case dtLowerThumb:
                grabbed = PosLeft_;
                break;
            case dtUpperThumb:
                grabbed = PosRight_;
                break;
            case dtCenter:
                grabbed = PosCenter_;
                break;
            // The range keeps the pointer's offset to its lower edge, so it moves with the
            // pointer instead of jumping to put its lower edge under it.
            case dtRange:
                grabbed = PosLeft_;
                break;
        }
        // Distance from the value's pixel to the pointer, which mouseMoveEvent subtracts again. If
        // the value sits at pixel 100 and the press is at 103, the offset is 3, and a move to 110
        // puts the value at pixel 107.
        const int grabAlong = along - windowCoord(l, grabbed);
        grabOffset_ = Horizontal_ ? QPoint(grabAlong, 0) : QPoint(0, grabAlong);
        ThumbDragging_ = true;
        DragTarget_ = target;
        update();
    }
    if (OnMousePressed) OnMousePressed(this);
}

void TMultiSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!ThumbDragging_) return;
    const Layout l = layout();
    const QPoint p = event->position().toPoint();
    const int pixel = Horizontal_ ? p.x() - grabOffset_.x() : p.y() - grabOffset_.y();
    const double v = sliderPos(l, pixel);
    const double min = PosMin_, max = PosMax_;
    // The moves are worked out on copies and stored once at the end, so the fields never hold a
    // value that has not been limited yet.
    double left = PosLeft_, right = PosRight_, centre = PosCenter_;
    bool moved = false;
    switch (DragTarget_) {
        case dtLowerThumb: {
            const double old = left;
            // The opposite thumb is the limit, so the two can meet but not cross. The other case
            // mirrors this one.
            left = limit(v, min, right);
            // A thumb pushes the centre ahead of it, and the centre stays there when the thumb
            // goes back: with the centre at 45, dragging the lower thumb to 50 and back to 40
            // leaves the centre at 50.
            if (centre <= left) centre = left;
            moved = left != old;
            break;
        }
        case dtUpperThumb: {
            const double old = right;
            right = limit(v, left, max);
            if (centre >= right) centre = right;
            moved = right != old;
            break;
        }
        case dtCenter: {
            const double old = centre;
            centre = limit(v, left, right);
            moved = centre != old;
            break;
        }
        case dtRange: {
            const double old = left;
            // Width and centre offset are taken before the move so that the range shifts as a
            // whole. With limits 0 and 100, edges 30 and 50 and centre 35, a pointer value of 90
            // gives 90 and 110, which is pushed back to 80 and 100 with the centre at 85.
            const double w = right - left;
            const double c = centre - left;
            left = v;
            right = v + w;
            if (left < min) {
                left = min;
                right = min + w;
            }
            if (right > max) {
                right = max;
                left = max - w;
            }
            // The centre may have been outside the range before the drag, through a setter or the
            // Ctrl keys; this brings it to the nearest edge.
            centre = limit(left + c, left, right);
            // The width is constant here, so comparing the lower edge is enough. A pointer moving
            // on beyond a limit therefore does not repeat OnChange.
            moved = left != old;
            break;
        }
    }
    PosLeft_ = left;
    PosRight_ = right;
    PosCenter_ = centre;
    update();
    if (moved && OnChange) OnChange(this);
}

void TMultiSlider::mouseReleaseEvent(QMouseEvent*) {
    if (!ThumbDragging_) return;
    // Cleared before the callback, so OnMouseReleased already sees the drag as finished.
    // DragTarget_ keeps its last value and means something only while ThumbDragging_ is set.
    ThumbDragging_ = false;
    update();
    if (OnMouseReleased) OnMouseReleased(this);
}

// ---------------------------------------------------------------------------------------------
// Keyboard: one pixel step per arrow key.

void TMultiSlider::keyPressEvent(QKeyEvent* event) {
    int increasing = Horizontal_ ? Qt::Key_Right : Qt::Key_Down;
    int decreasing = Horizontal_ ? Qt::Key_Left : Qt::Key_Up;
    // The direction is meant in values, not pixels. When Inverted, higher values lie at lower
    // pixels, so Left or Up has to increase them for the thumb to follow the key.
    if (Inverted_) std::swap(increasing, decreasing);
    const int direction = event->key() == increasing ? 1 : event->key() == decreasing ? -1 : 0;
    const Layout l = layout();
    if (direction == 0 || l.trackLength <= 0) {
        // The base class ignores keys it does not use, which lets them travel on to the parent
        // widget.
        QWidget::keyPressEvent(event);
        return;
    }
    const double min = PosMin_;
    // The value that corresponds to one pixel of track. It is 0 when both limits are equal, and
    // since the positions are divided by it below, that case leaves first.
    const double step = (PosMax_ - min) / l.trackLength;
    if (step == 0.0) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // The centre thumb alone, not limited to the range.
        const int k = truncToInt((PosCenter_ - min) / step + 0.5) + direction;
        if (k >= 0) PosCenter_ = min + k * step;
    } else {
        // Positions are turned into whole step numbers first, so a key press also snaps them to
        // the pixel grid. With limits 0 and 100 and 200 pixels of track the step is 0.5; a lower
        // edge at 10.2 is step 20, and Right takes it to step 21, which is 10.5.
        int i = truncToInt((PosLeft_ - min) / step + 0.5);
        int j = truncToInt((PosRight_ - min) / step + 0.5) + direction;
        // Shift leaves the lower edge at its step, so only the upper edge moves and the range
        // grows or shrinks.
        if (!(event->modifiers() & Qt::ShiftModifier)) i += direction;
        // i <= j keeps the upper edge from passing the lower one when Shift moves it alone.
        if (i >= 0 && j <= l.trackLength && i <= j) {
            // Reached only if both edges stay on the track; otherwise neither moves, so the range
            // keeps its width at the ends. The centre keeps its distance to the lower edge as far
            // as the new range allows.
            const double offset = PosCenter_ - PosLeft_;
            const double left = min + i * step;
            const double right = min + j * step;
            PosLeft_ = left;
            PosRight_ = right;
            PosCenter_ = limit(left + offset, left, right);
        }
    }
    update();
    event->accept();
    if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------------------
// Paint

namespace {

// Arrow marks: a triangle pointing along the track toward lower (-1) or higher (+1) pixels.
void drawArrow(QPainter& p, bool horizontal, int along, int across, int half, int direction) {
    QPoint pts[3];
    auto pt = [&](int a, int c) { return horizontal ? QPoint(a, c) : QPoint(c, a); };
    // The tip lies half pixels ahead of the given point and the base the same distance behind it.
    // For along 100, half 3 and direction +1 the tip is at 103 and the base at 97, reaching 3
    // pixels to either side.
    pts[0] = pt(along + direction * half, across);
    pts[1] = pt(along - direction * half, across - half);
    pts[2] = pt(along - direction * half, across + half);
    p.drawPolygon(pts, 3);
}

}  // namespace

void TMultiSlider::paintEvent(QPaintEvent*) {
    // Qt's backing store already paints through an off-screen buffer, which is what
    // DoubleBuffered asks for; the flag therefore changes nothing here.
    QPainter p(this);
    const Layout l = layout();
    const int c0 = l.acrossStart;
    const int c1 = l.acrossStart + l.thickness - 1;

    // 1. Background: the colour of the panel or window the slider sits on.
    const QWidget* host = parentWidget() ? parentWidget() : this;
    p.fillRect(rect(), host->palette().color(host->backgroundRole()));

    // 2. Track.
    if (Ctl3D_) {
        const QRect track = alongRect(l.margin, l.length - 1 - l.margin, c0 + 3, c1 - 3);
        if (track.width() > 0 && track.height() > 0) {
            auto frame = [&](QRect r, QColor topLeft, QColor bottomRight) {
                p.setPen(topLeft);
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                p.setPen(bottomRight);
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
            };
            // Two nested one-pixel frames, dark at the top left and light at the bottom right,
            // make the track look sunken. The fill below starts inside both of them.
            frame(track, SystemColor::BtnShadow(), SystemColor::BtnHighlight());
            frame(track.adjusted(1, 1, -1, -1), SystemColor::DkShadow3D(), SystemColor::Light3D());
            p.fillRect(track.adjusted(2, 2, -2, -2), Color_);
        }
    } else {
        // The flat track reaches 10 pixels further out at each end than the 3D one: margin 14
        // gives an inset of 4. With a margin under 10 the inset is negative and the painter clips
        // the excess at the widget's edge.
        const int inset = l.margin - 10;
        p.fillRect(alongRect(inset, l.length - 1 - inset, c0 + 4, c1 - 4), Color_);
    }

    // Read once, so that the thumbs, the range and the text positions of one paint all come from
    // the same numbers.
    const double left = PosLeft_, right = PosRight_, centre = PosCenter_;
    const QRect lower = thumbRect(l, left);
    const QRect upper = thumbRect(l, right);
    const QRect& first = Inverted_ ? upper : lower;
    const QRect& second = Inverted_ ? lower : upper;

    // The arrow argument is -1 or +1 for a single arrow toward lower or higher pixels, 2 for a
    // double arrow and 0 for none. In 3D mode a pressed thumb gets its light and dark edges
    // swapped.
    auto drawThumb = [&](QRect r, bool pressed, int arrow) {
        p.fillRect(r, SystemColor::BtnFace());
        QColor topLeft = SystemColor::BtnShadow(), bottomRight = SystemColor::BtnShadow();
        if (Ctl3D_) {
            topLeft = pressed ? SystemColor::BtnShadow() : SystemColor::BtnHighlight();
            bottomRight = pressed ? SystemColor::BtnHighlight() : SystemColor::DkShadow3D();
        }
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        if (arrow == 0 || !ShowArrows_) return;
        const int alongSize = Horizontal_ ? r.width() : r.height();
        const int half = std::max(1, std::min(alongSize, l.thickness) / 5);
        const QPoint mid = r.center();
        const int a = Horizontal_ ? mid.x() : mid.y();
        const int c = Horizontal_ ? mid.y() : mid.x();
        p.setPen(SystemColor::DkShadow3D());
        p.setBrush(SystemColor::DkShadow3D());
        if (arrow == 2) {
            // The two triangles are set apart so that they do not touch: with the middle at 100
            // and half 2 they span 95 to 99 and 101 to 105.
            drawArrow(p, Horizontal_, a - half - 1, c, half, -1);
            drawArrow(p, Horizontal_, a + half + 1, c, half, +1);
        } else {
            drawArrow(p, Horizontal_, a, c, half, arrow);
        }
        p.setBrush(Qt::NoBrush);
    };

    // 3. Outer thumbs, each with an outward arrow when it can be dragged.
    const bool firstFixed = Inverted_ ? MaxFixed_ : MinFixed_;
    const bool secondFixed = Inverted_ ? MinFixed_ : MaxFixed_;
    const int firstTarget = Inverted_ ? dtUpperThumb : dtLowerThumb;
    const int secondTarget = Inverted_ ? dtLowerThumb : dtUpperThumb;
    // DragTarget_ outlives the drag, so ThumbDragging_ has to be tested with it or a released
    // thumb would still look pressed.
    drawThumb(first, ThumbDragging_ && DragTarget_ == firstTarget, firstFixed ? 0 : -1);
    drawThumb(second, ThumbDragging_ && DragTarget_ == secondTarget, secondFixed ? 0 : +1);

    // 4. Range between the thumbs: first thumb to centre in RangeColor, centre to second thumb
    // in RangeColor2.
    const int rangeStart = (Horizontal_ ? first.right() : first.bottom()) + 1;
    const int rangeEnd = (Horizontal_ ? second.left() : second.top()) - 1;
    const int r0 = c0 + 5, r1 = c1 - 4;
    if (rangeStart <= rangeEnd && r0 <= r1) {
        if (ShowCenter_) {
            // One below rangeStart stands for an empty first part, and rangeEnd for an empty
            // second part, so a centre outside the range colours all of it in one colour. The
            // enclosing test guarantees that the lower bound of the clamp does not exceed the
            // upper one.
            const int mid = std::clamp(windowCoord(l, centre), rangeStart - 1, rangeEnd);
            if (mid >= rangeStart) p.fillRect(alongRect(rangeStart, mid, r0, r1), RangeColor_);
            if (mid < rangeEnd) p.fillRect(alongRect(mid + 1, rangeEnd, r0, r1), RangeColor2_);
        } else {
            p.fillRect(alongRect(rangeStart, rangeEnd, r0, r1), RangeColor_);
        }

        // 5. The marked sub-range, where it lies between the thumbs.
        if (VisualMinMax_) {
            const int va = windowCoord(l, VisualMin_), vb = windowCoord(l, VisualMax_);
            // Inverted swaps the pixel order of the two values, so they are sorted before being
            // cut to the gap between the thumbs. If nothing of the sub-range lies there, lo
            // exceeds hi and nothing is drawn.
            const int lo = std::max(std::min(va, vb), rangeStart);
            const int hi = std::min(std::max(va, vb), rangeEnd);
            if (lo <= hi) {
                if (VisualMinMaxDither_ == ds100) {
                    p.fillRect(alongRect(lo, hi, r0, r1),
                               QBrush(VisualMinMaxColor_, VisualMinMaxStyle_));
                } else {
                    // Pixels are set where both coordinates are multiples of this number, so 2
                    // sets one pixel in four, 3 one in nine and 4 one in sixteen.
                    const int every = VisualMinMaxDither_ == ds50   ? 2
                                      : VisualMinMaxDither_ == ds25 ? 3
                                                                    : 4;
                    p.setPen(VisualMinMaxColor_);
                    for (int a = lo; a <= hi; ++a) {
                        // The test uses widget coordinates and not the distance from lo, so the
                        // pattern stays in place while a thumb moves over it.
                        if (a % every != 0) continue;
                        for (int c = r0; c <= r1; ++c) {
                            if (c % every == 0)
                                p.drawPoint(Horizontal_ ? QPoint(a, c) : QPoint(c, a));
                        }
                    }
                }
            }
        }
    }

    // 6. Centre thumb with a double arrow.
    if (ShowCenter_) drawThumb(thumbRect(l, centre), ThumbDragging_ && DragTarget_ == dtCenter, 2);

    // 7. Tick marks every Frequency from PosMin, and one at PosMax.
    const double min = PosMin_, max = PosMax_, step = Frequency_;
    p.setPen(palette().color(QPalette::WindowText));
    if (TickMarks_ != tmNone) {
        auto tick = [&](double v) {
            const int a = windowCoord(l, v);
            if (bottomTicks()) {
                const QRect stroke = alongRect(a, a, c1 + 1, c1 + 5);
                p.drawLine(stroke.topLeft(), stroke.bottomRight());
            }
            if (topTicks()) {
                const QRect stroke = alongRect(a, a, 1, 5);
                p.drawLine(stroke.topLeft(), stroke.bottomRight());
            }
        };
        // Without a positive Frequency or a rising span, only the mark at PosMax is drawn.
        if (step > 0.0 && max > min) {
            for (int k = 0; k < maxTicks; ++k) {
                // Multiplying by k avoids the rounding error that repeated addition would build
                // up.
                const double v = min + k * step;
                // Stops just short of PosMax, which gets its own mark below, so rounding cannot
                // produce two marks side by side. Limits 0 and 100 with Frequency 30 give marks at
                // 0, 30, 60, 90 and 100.
                if (v >= max - step * 1e-6) break;
                tick(v);
            }
        }
        tick(max);
    }

    // 8. Value texts under the track (beside it when vertical).
    const bool thumbLabels = ShowSliderLabels_ || ThumbDragging_;
    if (ShowLabels_ || thumbLabels) {
        const QFontMetrics fm(font());
        // First pixel beyond the track and the bottom tick band, plus a gap of one.
        const int labelAt = c1 + 1 + (bottomTicks() ? (Horizontal_ ? 6 : 8) : 0) + 1;
        auto label = [&](double value, double position) {
            const QString text = GetFormatString(value);
            const int a = windowCoord(l, position);
            const int w = fm.horizontalAdvance(text);
            if (Horizontal_) {
                p.drawText(QRect(a - w / 2, labelAt, w + 1, fm.height()), Qt::AlignCenter, text);
            } else {
                p.drawText(QRect(labelAt + 1, a - fm.height() / 2, w + 1, fm.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, text);
            }
        };
        if (ShowLabels_) {
            label(min, min);
            label(max, max);
        }
        if (thumbLabels) {
            // Text and place are passed separately: in integer mode a lower edge of 2.3 is
            // labelled 2, but the text stays centred on the thumb at 2.3.
            label(GetDProperty(piPosLeft), left);
            label(GetDProperty(piPosRight), right);
        }
    }
}
