/*
 * Builds the spectrum window's controls, turns their events into calls on the span model, the
 * recording control and the shared TSWState, and paints the plot into an off-screen image that WF1
 * then shows. A handler changes span_ or sw_, and the model answers through the callbacks put into
 * span_.View (new scale, new passband, repaint). Repaints are asked for through RequestRepaint,
 * which gathers several requests into one FormPaint. The timer handler polls what the other
 * threads leave behind: a new frame, a moved passband, the S-meter position. Construction has a
 * fixed order: controls, handlers, layout, then the bitmaps, which need the plot's size.
 */
#include "display/SWForm.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "controls/DRLabel.h"
#include "controls/Fonts.h"
#include "controls/FreeButton.h"
#include "controls/HScale.h"
#include "controls/MultiSlider.h"
#include "controls/NakedSlider.h"
#include "controls/Pictures.h"
#include "controls/ThdTimer.h"
#include "controls/WFall.h"
#include "display/Palette.h"
#include "display/SMeterDial.h"
#include "platform/Messages.h"

namespace {

// Colours of the window (RGB).
const QColor WindowColour(31, 41, 57);
const QColor ScaleColour(218, 232, 241);
const QColor PlotBackColour(71, 98, 131);
const QColor Silver(192, 192, 192);
const QColor Grey(128, 128, 128);
const QColor Yellow(255, 255, 0);
const QColor White(255, 255, 255);
const QColor Red(255, 0, 0);
const QColor Black(0, 0, 0);
const QColor GridColour(96, 96, 96);
const QColor PassBandTrackColour(47, 51, 51);

// The recording buttons' looks (Windows colour values).
constexpr uint32_t RecordOffColour = 15788001;

// Any button that is neither right nor left, side buttons included, reaches the model as Middle.
TMouseButton ModelButton(Qt::MouseButton button) {
    if (button == Qt::RightButton) return TMouseButton::Right;
    if (button == Qt::LeftButton) return TMouseButton::Left;
    return TMouseButton::Middle;
}

// A display slider of the left or right edge (Gain, Level): vertical, inverted, the centre
// thumb is the value.
void SetUpLevelSlider(TMultiSlider* s, double centre) {
    s->SetAutoSize(false);
    s->SetTickMarks(tmNone);
    s->SetHorizontal(false);
    s->SetInverted(true);
    s->SetPosRight(1.0);
    s->SetPosCenter(centre);
    s->SetVisualMax(1.0);
    s->SetFrequency(0.1);
    s->SetColor(SystemColor::Window());
    s->SetRangeColor(PlotBackColour);
    s->SetRangeColor2(ScaleColour);
    s->SetVisualMinMaxColor(Grey);
    s->SetVisualMinMaxStyle(Qt::HorPattern);
}

// A waterfall slider of the top edge (Contrast, Brightness): horizontal, the centre thumb is the
// value, the range colours the other way round.
void SetUpWaterfallSlider(TMultiSlider* s, double centre) {
    s->SetAutoSize(false);
    s->SetTickMarks(tmNone);
    s->SetHorizontal(true);
    s->SetPosRight(1.0);
    s->SetPosCenter(centre);
    s->SetVisualMax(1.0);
    s->SetFrequency(0.1);
    s->SetColor(SystemColor::Window());
    s->SetRangeColor(ScaleColour);
    s->SetRangeColor2(PlotBackColour);
    s->SetVisualMinMaxColor(Grey);
    s->SetVisualMinMaxStyle(Qt::HorPattern);
}

}  // namespace

TSW::TSW(const TSWLinks& links, QWidget* parent)
    : QWidget(parent, Qt::Tool), links_(links), sw_(links.State), span_(links.Span) {
    setWindowTitle(QString::fromLatin1(Caption));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, WindowColour);
    setPalette(p);
    setFont(TahomaPx(11, false));
    setMinimumSize(MinWidth, MinHeight);
    // At this width the plot is exactly MaxPlotWidth columns wide, as ApplyLayout takes the same
    // margin off again.
    setMaximumWidth(MaxPlotWidth + PlotWidthMargin);

    // The palette is converted once to 32-bit pixels, so that CopyWaterfall needs just one table
    // lookup per pixel.
    for (uint32_t c : PaletteArgb32(BuildWaterfallPalette())) waterfallColours_.push_back(c);
    // Tahoma 8 points at the screen's logical resolution: height round(80 x dpi / 720) pixels.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen 96 dpi is assumed: 80 x 96 / 720 = 10.67, which rounds to an 11 pixel font.
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    gridFont_ = TahomaPx(static_cast<int>(std::lround(80.0 * dpi / 720.0)), false);

    // The controls take their start values from sw_ before ConnectHandlers attaches anything, so
    // setting them up cannot run a handler of this window.
    CreateControls();
    ConnectHandlers();
    resize(DesignWidth, DesignHeight);
    // Qt delays the resize event of a widget that is not shown yet, so the layout is applied by
    // hand; the calls below read WF1's final size.
    ApplyLayout(DesignWidth, DesignHeight);
    // The waterfall has the plot's size from the start (the newest line is its bottom row,
    // which must lie inside the plot).
    CreateDisplayBitmaps(WF1->width(), WF1->height());
    span_.PlotResized(WF1->width(), WF1->height());
    // PaintPlot sets this too, but has not run yet, and LevelToY scales to this height.
    sw_.PlotRect.Set(TRect{0, 0, WF1->width(), WF1->height()});
    UpdateScale();
}

// Cuts the links that lead back into the window before its members and child widgets go.
TSW::~TSW() {
    // The model outlives the window: it must not call back into it.
    span_.View = TSpanModel::TView{};
    // Child widgets are deleted later, by the QWidget destructor; the timer goes first, while the
    // controls its handler touches still exist.
    delete SW1Timer;
    SW1Timer = nullptr;
}

// Creates the controls at their places for the design size; ApplyLayout moves and sizes them for
// the real one. All are children of the window, which therefore owns them. ZoomLabel, ApplyLayout
// and ConnectHandlers use the pointers unchecked, so this has to run before them.
void TSW::CreateControls() {
    WF1 = new TWFall(this);
    WF1->setGeometry(22, 24, 835, 351);
    WF1->SetBackColor(PlotBackColour);
    WF1->SetStretch(false);
    WF1->setCursor(Qt::CrossCursor);

    FF1Scale = new THScale(this);
    FF1Scale->setGeometry(22, 375, 835, 27);
    FF1Scale->SetColor(ScaleColour);
    FF1Scale->setCursor(Qt::SizeHorCursor);
    FF1Scale->SetStopVal(1000.0);
    FF1Scale->SetFactor(1.0);
    FF1Scale->SetReversed(false);

    Gain = new TMultiSlider(this);
    SetUpLevelSlider(Gain, sw_.GainPosCenter);
    Gain->setGeometry(1, 19, 19, 388);
    Level = new TMultiSlider(this);
    SetUpLevelSlider(Level, sw_.LevelPosCenter);
    Level->setGeometry(860, 19, 19, 388);

    Contrast = new TMultiSlider(this);
    SetUpWaterfallSlider(Contrast, sw_.ContrastPosCenter);
    Contrast->setGeometry(6, 2, 361, 19);
    Brightness = new TMultiSlider(this);
    SetUpWaterfallSlider(Brightness, sw_.BrightnessPosCenter);
    Brightness->setGeometry(513, 2, 361, 19);

    PassBand = new TMultiSlider(this);
    PassBand->SetAutoSize(false);
    PassBand->SetTickMarks(tmNone);
    PassBand->SetHorizontal(true);
    // A provisional passband in the middle of the track. The first FormShow hands the slider's
    // ends to the model, unless ShowPassbandView has moved them by then.
    PassBand->SetPosLeft(0.45);
    PassBand->SetPosRight(0.55);
    PassBand->SetShowCenter(false);
    PassBand->SetVisualMinMax(false);
    PassBand->SetMinFixed(false);
    PassBand->SetMaxFixed(false);
    PassBand->SetColor(PassBandTrackColour);
    PassBand->SetRangeColor(Silver);
    PassBand->SetRangeColor2(SystemColor::Highlight());
    PassBand->SetSliderSize(13);
    PassBand->SetFrequency(0.2);
    PassBand->setGeometry(22, 399, 835, 13);

    WF1Speed = new TNakedSlider(this);
    WF1Speed->SetMin(0);
    WF1Speed->SetMax(TSWState::WF1SpeedMax);
    WF1Speed->SetPosition(sw_.WF1SpeedPosition);
    WF1Speed->SetOrientation(trHorizontal);
    WF1Speed->SetThickness(4);
    WF1Speed->SetFrequency(2);
    WF1Speed->SetStepPage(10);
    WF1Speed->setCursor(Qt::PointingHandCursor);
    WF1Speed->setGeometry(0, 424, 100, 15);

    const QFont buttonFont = TahomaPx(11, false);
    Spectrum = new TFreeButton(this);
    Spectrum->setGeometry(174, 461, 48, 19);
    Spectrum->setFont(buttonFont);
    Spectrum->SetCaption("SP");
    // SpectrumOn and WaterfallOn are taken from the buttons on a click only, so the start look of
    // both buttons has to agree with the start values of these flags.
    Spectrum->SetDown(true);
    Spectrum->SetDrawColor(Yellow);
    WFall = new TFreeButton(this);
    WFall->setGeometry(224, 461, 48, 19);
    WFall->setFont(buttonFont);
    WFall->SetCaption("WF");
    WFall->SetDown(false);
    WFall->SetDrawColor(Silver);

    const QFont zoomFont = TahomaPx(16, true);
    struct ZoomSpec {
        QWidget** panel;
        TDRLabel** label;
        int x, width;
        const char* caption;
    };
    // Each row holds the addresses of two member pointers, which the loop fills with a new panel
    // and its label. The label is the panel's child, so ApplyLayout needs to move the panels only.
    const ZoomSpec zooms[] = {{&Panel1, &Z1, 60, 15, " 1"},
                              {&Panel2, &Z2, 80, 15, " 2"},
                              {&Panel3, &Z4, 100, 15, " 4"},
                              {&Panel4, &Z8, 120, 15, " 8"},
                              {&Panel5, &Z16, 140, 20, "16"}};
    for (const ZoomSpec& z : zooms) {
        *z.panel = new QWidget(this);
        (*z.panel)->setGeometry(z.x, 461, z.width, 19);
        *z.label = new TDRLabel(*z.panel);
        (*z.label)->setGeometry(0, 0, z.width, 19);
        (*z.label)->setFont(zoomFont);
        (*z.label)->SetCaption(z.caption);
        (*z.label)->setCursor(Qt::PointingHandCursor);
    }
    // Needs the labels created just above. If ZoomFactor is none of the five values, every label
    // stays grey.
    for (int n : {1, 2, 4, 8, 16}) ZoomLabel(n)->SetFontColor(ZoomColour(n == sw_.ZoomFactor));

    LZoom = MakeLabel(this, "Zoom", TahomaPx(16, true), Silver, 1, 461);
    LGain = MakeLabel(this, "Gain", TahomaPx(13, true), Yellow, 1, 408);
    LLevel = MakeLabel(this, "Base", TahomaPx(13, true), Yellow, 848, 408);
    LContrast = MakeLabel(this, "Contr.", TahomaPx(13, true), Silver, 376, 2);
    LBrightness = MakeLabel(this, "Bright.", TahomaPx(13, true), Silver, 458, 2);
    LWF1Speed = MakeLabel(this, "Speed", TahomaPx(13, true), Silver, 28, 436);
    LTuned = MakeLabel(this, "", VerdanaPx(11), Silver, 278, 418);
    // The label starts empty, and setting a text does not resize a label that is in no layout, so
    // the room for later texts is given here.
    LTuned->resize(359, 13);
    Info = MakeLabel(this, "", VerdanaPx(11), Silver, 278, 466);
    Info->resize(359, 13);
    LoHiDisplay = MakeLabel(this, "", TahomaPx(11, false), Yellow, 456, 22);
    LoHiDisplay->resize(209, 13);
    LRecord = MakeLabel(this, "Record", TahomaPx(13, true), Silver, 126, 417);

    SMeter = MakeSMeterDial(this);
    SMeter->setGeometry(43, 24, 190, 101);
    SMeter->hide();

    auto makeRecordButton = [&](int x, int y, const char* caption) {
        auto* b = new TFreeButton(this);
        b->setGeometry(x, y, 48, 19);
        b->setFont(TahomaPx(11, false));
        b->SetCaption(caption);
        return b;
    };
    RecIQ = makeRecordButton(174, 414, "I/Q");
    RecMP3 = makeRecordButton(224, 414, "MP3");
    IQpause = makeRecordButton(174, 433, " Pause");
    MP3pause = makeRecordButton(224, 433, " Pause");
    // Also hides the pause button while its recorder is off.
    ApplyRecordLook(RecIQ, IQpause, sw_.IQRecState);
    ApplyRecordLook(RecMP3, MP3pause, sw_.MP3RecState);

    // The labels over the plot come after it, so they stay on top.
    LoHiDisplay->raise();
    SMeter->raise();

    SW1Timer = new TThreadedTimer(this);
    SW1Timer->SetInterval(50);
    SW1Timer->SetThreadPriority(TThreadPriority::tpHighest);
}

// Wires both directions: first the model's callbacks into the window, then the controls' events to
// the handlers. The lambdas hold a plain pointer to the window. The controls are its children and
// go with it, while the callbacks in span_.View must be emptied by the destructor.
void TSW::ConnectHandlers() {
    TSpanModel::TView view;
    view.ScaleChanged = [this] { UpdateScale(); };
    view.Repaint = [this] { RequestRepaint(); };
    view.PassbandChanged = [this] { ShowPassbandView(); };
    view.FocusMainWindow = [this] {
        // Tested at each call, so the callback may be set after construction or left empty.
        if (FocusMainWindow) FocusMainWindow();
    };
    span_.View = std::move(view);

    WF1->OnMouseDown = [this](QObject*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        WF1MouseDown(b, x, y);
    };
    WF1->OnMouseMove = [this](QObject*, Qt::MouseButtons b, Qt::KeyboardModifiers, int x, int) {
        WF1MouseMove(b, x);
    };
    WF1->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        span_.WF1MouseUp();
        RequestRepaint();
    };
    WF1->OnMouseEnter = [this](QObject*) {
        if (FocusMainWindow) FocusMainWindow();
    };

    FF1Scale->OnMouseDown = [this](QObject*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int) {
        span_.FF1ScaleMouseDown(ModelButton(b), x);
    };
    FF1Scale->OnMouseMove = [this](QObject*, Qt::MouseButtons b, Qt::KeyboardModifiers, int x,
                                   int) {
        if (b == Qt::NoButton) {
            EndDrags();  // a release that never came here
            return;
        }
        // Moves with a button held count only while a drag of the scale is under way.
        if (span_.ScaleDragLeft || span_.ScaleDragRight) span_.FF1ScaleMouseMove(x);
    };
    FF1Scale->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        span_.FF1ScaleMouseUp();
    };
    FF1Scale->OnMouseEnter = [this](QObject*) { FF1Scale->SetColor(White); };
    FF1Scale->OnMouseLeave = [this](QObject*) { FF1Scale->SetColor(ScaleColour); };

    Gain->OnChange = [this](QObject*) { GainChange(); };
    Level->OnChange = [this](QObject*) { LevelChange(); };
    // Contrast, Brightness and the speed are just stored in the shared state, without a repaint;
    // Gain and Level also go through the model, as they change the dB scale.
    Contrast->OnChange = [this](QObject*) { sw_.ContrastPosCenter = Contrast->PosCenter(); };
    Brightness->OnChange = [this](QObject*) { sw_.BrightnessPosCenter = Brightness->PosCenter(); };
    PassBand->OnChange = [this](QObject*) { PassBandChange(); };
    PassBand->OnMousePressed = [this](QObject*) { LoHiDisplay->show(); };
    PassBand->OnMouseReleased = [this](QObject*) { LoHiDisplay->show(); };
    WF1Speed->OnChange = [this](QObject*) { sw_.WF1SpeedPosition = WF1Speed->Position(); };

    Spectrum->OnClick = [this](QObject*) { SpectrumClick(); };
    WFall->OnClick = [this](QObject*) { WFallClick(); };
    Z1->OnClick = [this](QObject*) { Z1Click(); };
    Z2->OnClick = [this](QObject*) { Z2Click(); };
    Z4->OnClick = [this](QObject*) { Z4Click(); };
    Z8->OnClick = [this](QObject*) { Z8Click(); };
    Z16->OnClick = [this](QObject*) { Z16Click(); };
    RecIQ->OnClick = [this](QObject*) { RecIQClick(); };
    RecMP3->OnClick = [this](QObject*) { RecMP3Click(); };
    IQpause->OnClick = [this](QObject*) { IQpauseClick(); };
    MP3pause->OnClick = [this](QObject*) { MP3pauseClick(); };

    SW1Timer->SetOnTimer([this](QObject*) { TimerTick(); });
}

// --- layout ---------------------------------------------------------------------------------

void TSW::ApplyLayout(int width, int height) {
    // How much taller the window is than its design, negative when it is smaller. Controls below
    // the plot add it to their design row: 40 pixels more height move LGain from 408 to 448.
    const int dy = height - DesignHeight;
    // A window narrower than its margins would give a zero or negative width; at least one column
    // and one row are kept, since the bitmaps are created in this size.
    const int plotWidth = std::clamp(width - PlotWidthMargin, 1, MaxPlotWidth);
    const int plotHeight = std::max(1, height - PlotHeightMargin);
    WF1->setGeometry(22, 24, plotWidth, plotHeight);
    FF1Scale->setGeometry(22, WF1->y() + plotHeight, plotWidth, 27);
    PassBand->setGeometry(FF1Scale->x(), FF1Scale->y() + 24, FF1Scale->width(), 13);

    // From 4 pixels above the plot down to the lower edge of the scale: a plot of 351 rows gives
    // 351 + 27 + 4 = 382.
    const int sliderHeight = WF1->height() + FF1Scale->height() + 4;
    Gain->setGeometry(1, WF1->y() - 4, 19, sliderHeight);
    Level->setGeometry(width - 30, WF1->y() - 4, 19, sliderHeight);
    // Leaves a gap in the middle for the two labels. For a width of 880: 440 - 6 - 78 = 356, so
    // Contrast covers 6 to 361 and Brightness starts at 508, with LContrast at 371 and LBrightness
    // at 453 between them.
    const int waterfallSliderWidth = std::max(1, width / 2 - Contrast->x() - 78);
    Contrast->setGeometry(6, 2, waterfallSliderWidth, 19);
    Brightness->setGeometry(width / 2 + 68, 2, waterfallSliderWidth, 19);
    LContrast->move(Contrast->x() + Contrast->width() + 9, 2);
    LBrightness->move(Brightness->x() - 55, 2);

    // What lies under the plot keeps its distance to the window's bottom edge; the base label
    // its distance to the right edge.
    LGain->move(1, 408 + dy);
    LLevel->move(width - 34, 408 + dy);
    WF1Speed->move(0, 424 + dy);
    LWF1Speed->move(28, 436 + dy);
    LTuned->move(278, 418 + dy);
    Info->move(278, 466 + dy);
    LZoom->move(1, 461 + dy);
    for (QWidget* panel : {Panel1, Panel2, Panel3, Panel4, Panel5})
        panel->move(panel->x(), 461 + dy);
    // From here on some rows are read from controls that were moved before, so the order counts:
    // Panel5 before these two buttons, LGain before RecMP3, and the record buttons before their
    // pause buttons.
    Spectrum->move(Spectrum->x(), Panel5->y());
    WFall->move(WFall->x(), Panel5->y());
    LRecord->move(126, 417 + dy);
    RecMP3->move(RecMP3->x(), LGain->y() + 6);
    RecIQ->move(RecIQ->x(), RecMP3->y());
    MP3pause->move(MP3pause->x(), RecMP3->y() + 19);
    IQpause->move(IQpause->x(), RecIQ->y() + 19);
    LoHiDisplay->move(span_.LoHiDisplayLeft, 22);
}

void TSW::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Taken before ApplyLayout changes them, to tell whether the plot itself got a new size.
    const int oldWidth = WF1->width(), oldHeight = WF1->height();
    ApplyLayout(width(), height());
    // An unchanged plot keeps its waterfall, for example on the first resize event, which brings
    // the size the constructor already laid out, or when the plot width is held at its maximum.
    if (FirstLayout || (WF1->width() == oldWidth && WF1->height() == oldHeight)) return;
    // FormCanResize: a new, empty waterfall of the new size, then the span's pixel scale.
    CreateDisplayBitmaps(WF1->width(), WF1->height());
    span_.PlotResized(WF1->width(), WF1->height());
    // The repaint below is only queued, so the new height is published now for those who map
    // levels to rows before it.
    sw_.PlotRect.Set(TRect{0, 0, WF1->width(), WF1->height()});
    RequestRepaint();
}

// --- showing and closing --------------------------------------------------------------------

void TSW::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

// Acts on the first show only. It sends the sliders' positions through the same handlers as a move
// by the user, so that the model and the shared state agree with the controls, and starts the
// timer after that.
void TSW::FormShow() {
    if (shown_) return;
    shown_ = true;
    span_.UpdateScale();  // TunedPixel
    PassBandChange();
    GainChange();
    LevelChange();
    SW1Timer->SetEnabled(true);
}

void TSW::hideEvent(QHideEvent* event) {
    // A hidden window may never see the release that would end the drag.
    EndDrags();
    QWidget::hideEvent(event);
}

void TSW::closeEvent(QCloseEvent* event) {
    EndDrags();
    if (SW1Timer != nullptr) SW1Timer->SetEnabled(false);
    QWidget::closeEvent(event);
}

void TSW::changeEvent(QEvent* event) {
    // The window lost the activation (another window, a message box): a drag cannot go on.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) EndDrags();
    QWidget::changeEvent(event);
}

// --- mouse ----------------------------------------------------------------------------------

bool TSW::Dragging() const {
    // RetunePending counts as a drag, so that EndDrags reaches the model's FormMouseUp also when
    // nothing but a retune is waiting.
    return span_.PassbandDrag || span_.ScaleDragLeft || span_.ScaleDragRight || span_.RetunePending;
}

// Ends a drag whose release did not arrive, through the same FormMouseUp call that a release on
// the window makes. It returns at once when nothing is dragged, so handlers may call it on every
// move without causing repaints.
void TSW::EndDrags() {
    if (!Dragging()) return;
    span_.FormMouseUp();
    RequestRepaint();
}

void TSW::WF1MouseDown(Qt::MouseButton button, int x, int y) {
    // The passband is hit-tested where the press is, not where the timer last saw the pointer.
    const TPlotCursor cursor = span_.TrackPointer(true, x, y);
    // Set here because TimerTick changes the shape only after the pointer has moved.
    WF1->setCursor(cursor == TPlotCursor::Drag ? Qt::DragMoveCursor : Qt::CrossCursor);
    span_.WF1MouseDown(ModelButton(button), x);
    RequestRepaint();
}

void TSW::WF1MouseMove(Qt::MouseButtons buttons, int x) {
    if (buttons == Qt::NoButton) {
        EndDrags();  // a release that never came here
        return;
    }
    if (Dragging()) span_.WF1MouseMove(x);
}

// Gets the releases that land on the window itself and not on WF1 or FF1Scale, which have their
// own handlers.
void TSW::mouseReleaseEvent(QMouseEvent* event) {
    span_.FormMouseUp();
    QWidget::mouseReleaseEvent(event);
}

void TSW::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (FocusMainWindow) FocusMainWindow();
}

// --- dB scale, spectrum and waterfall buttons, zoom ------------------------------------------

void TSW::GainChange() {
    // Stored first, because the dB scale is worked out from the thumb position in the shared
    // state, not from the control. By the rule at ApplyGain the start value 0.19789474 gives a
    // span of 160 - 31.66, cut to 128 dB.
    sw_.GainPosCenter = Gain->PosCenter();
    span_.GainChange();
}

void TSW::LevelChange() {
    sw_.LevelPosCenter = Level->PosCenter();
    span_.LevelChange();
}

// The button's Down state leads and SpectrumOn follows it. The waterfall button toggles on its
// own, so both can be on; PaintPlot then draws the live trace over the waterfall.
void TSW::SpectrumClick() {
    Spectrum->SetDown(!Spectrum->Down());
    SpectrumOn = Spectrum->Down();
    Spectrum->SetDrawColor(SpectrumOn ? Yellow : Silver);
    RequestRepaint();
}

void TSW::WFallClick() {
    WFall->SetDown(!WFall->Down());
    WaterfallOn = WFall->Down();
    WFall->SetDrawColor(WaterfallOn ? Yellow : Silver);
    RequestRepaint();
}

// Returns null for any number but the five zoom factors. The callers use the result unchecked and
// so must pass just these.
TDRLabel* TSW::ZoomLabel(int n) const {
    switch (n) {
        case 1:
            return Z1;
        case 2:
            return Z2;
        case 4:
            return Z4;
        case 8:
            return Z8;
        case 16:
            return Z16;
        default:
            return nullptr;
    }
}

QColor TSW::ZoomColour(bool chosen) { return chosen ? White : Grey; }

void TSW::ZoomClick(int n) {
    // Corrected before the labels are coloured, so that the lit label and the factor given to the
    // model agree: a 3 lights label 1 and zooms to 1.
    if (!TSpanModel::IsZoomFactor(n)) n = 1;  // as the model treats a bad stored factor
    for (int k : {1, 2, 4, 8, 16}) ZoomLabel(k)->SetFontColor(ZoomColour(k == n));
    span_.ZoomClick(n);
}

// Not the model's function of the same name: this one carries the model's finished kHz range to
// the scale control, and the model calls it through View.ScaleChanged.
void TSW::UpdateScale() {
    FF1Scale->SetRange(span_.ScaleStartKHz, span_.ScaleStopKHz);
    RequestRepaint();
}

// --- passband -------------------------------------------------------------------------------

void TSW::PassBandChange() {
    // The way from the slider to the model; ShowPassbandView is the way back.
    span_.PassBandChange(PassBand->PosLeft(), PassBand->PosRight());
    RequestRepaint();
}

// Copies the model's edges to the slider and the label, so that both also follow passband changes
// that did not start at the slider.
void TSW::ShowPassbandView() {
    PassBand->SetPosLeft(span_.PassbandLoPos);
    PassBand->SetPosRight(span_.PassbandHiPos);
    LoHiDisplay->setText(QString::fromStdString(span_.LoHiDisplayText()));
    LoHiDisplay->move(span_.LoHiDisplayLeft, 22);
}

// --- recording ------------------------------------------------------------------------------

void TSW::ApplyRecordLook(TFreeButton* record, TFreeButton* pause, int32_t state) {
    // The look depends on the state alone, so applying it again for the same state does no harm.
    switch (TRecordControl::LookOf(state)) {
        case TRecordLook::Off:
            record->SetDrawColor(WinColor(RecordOffColour));
            record->SetFontColor(Black);
            pause->hide();
            break;
        case TRecordLook::Recording:
            record->SetDrawColor(Red);
            record->SetFontColor(White);
            pause->SetCaption(" Pause");
            pause->SetFontSize(8);
            pause->SetDrawColor(Yellow);
            pause->SetFontColor(Black);
            pause->show();
            break;
        case TRecordLook::Paused:
            // The font colour is not set here: a pause follows a recording, whose look left it
            // white.
            record->SetDrawColor(Grey);
            pause->SetCaption(" Resume");
            // The longer caption gets a smaller font, as the button keeps its 48 pixels.
            pause->SetFontSize(7);
            pause->SetDrawColor(Red);
            pause->SetFontColor(White);
            pause->show();
            break;
    }
}

void TSW::RecIQClick() {
    if (links_.Recording == nullptr) return;
    // Kept to see whether the click did anything. A click on a paused recording changes no state,
    // and the buttons are then left alone.
    const int32_t before = sw_.IQRecState;
    if (const char* warning = links_.Recording->RecIQClick()) ShowWarning(warning);
    if (sw_.IQRecState != before) ApplyRecordLook(RecIQ, IQpause, sw_.IQRecState);
}

void TSW::RecMP3Click() {
    if (links_.Recording == nullptr) return;
    const int32_t before = sw_.MP3RecState;
    if (const char* warning = links_.Recording->RecMP3Click()) ShowWarning(warning);
    // An encoder failure turned the state off under the recording look: the click opens a new
    // file and the look stays.
    if (sw_.MP3RecState != before || before == TRecordControl::Off) {
        // When the state was off and is still off, the new file could not be created; buttons that
        // still show a recording go back to the off look here.
        ApplyRecordLook(RecMP3, MP3pause, sw_.MP3RecState);
    }
}

void TSW::IQpauseClick() {
    if (links_.Recording == nullptr) return;
    links_.Recording->IQpauseClick();
    ApplyRecordLook(RecIQ, IQpause, sw_.IQRecState);
}

void TSW::MP3pauseClick() {
    if (links_.Recording == nullptr) return;
    links_.Recording->MP3pauseClick();
    ApplyRecordLook(RecMP3, MP3pause, sw_.MP3RecState);
}

// --- labels ---------------------------------------------------------------------------------

void TSW::SetSMeterVisible(bool visible) { SMeter->setVisible(visible); }

void TSW::SetTunedText(const QString& text) { LTuned->setText(text); }

void TSW::SetInfoText(const QString& text) { Info->setText(text); }

// --- timer ----------------------------------------------------------------------------------

void TSW::TimerTick() {
    if (links_.Closing != nullptr && *links_.Closing) return;

    const QPoint cursor = QCursor::pos();
    // The pointer is polled, not followed by move events, so that its leaving the plot is noticed
    // as well. A resting pointer causes no repaint.
    if (cursor != lastCursor_) {
        lastCursor_ = cursor;
        const QPoint at = mapFromGlobal(cursor);
        const bool inPlot = WF1->geometry().contains(at);
        // The position is handed over relative to the plot: with WF1 at (22, 24), the window point
        // (30, 30) becomes (8, 6). Outside the plot it can be negative or too large, which inPlot
        // tells the model.
        const TPlotCursor shape = span_.TrackPointer(inPlot, at.x() - WF1->x(), at.y() - WF1->y());
        if (shape == TPlotCursor::Drag) {
            WF1->setCursor(Qt::DragMoveCursor);
        } else if (shape == TPlotCursor::Cross) {
            WF1->setCursor(Qt::CrossCursor);
        }
        RequestRepaint();  // the red cursor line moves
    }

    // The input thread moved the tuned frequency: the passband follows, on this thread.
    if (span_.TakePassbandViewDirty()) {
        span_.UpdatePassbandDisplay();
        RequestRepaint();
    }
    if (sw_.NewFrame) {
        // Cleared before the repaint is asked for: a frame that comes in after this sets the flag
        // again and is picked up by the next tick. Clearing it after painting could lose that
        // frame.
        sw_.NewFrame = false;
        RequestRepaint();
    }
    SetSMeterDialPosition(SMeter, links_.SDR.SMeter.Position);
}

// --- painting -------------------------------------------------------------------------------

void TSW::CreateDisplayBitmaps(int width, int height) {
    // The two pictures do not depend on the plot's size, so they are fetched once;
    // UpdateBackgroundLayers scales them. Clearing FirstLayout also lets resizeEvent replace the
    // waterfall from now on. Later calls do nothing but start a new waterfall.
    if (FirstLayout) {
        BackgroundBitmap = ControlPicture("SFUMATO");
        PassbandBitmap = ControlPicture("SFUMATOCHIARO");
        FirstLayout = false;
    }
    sw_.CreateWaterfallBitmap(width, height);
}

void TSW::RequestRepaint() {
    // One paint serves all requests made until the event loop is reached again: a resize that also
    // changes the scale and the passband paints once.
    if (paintPending_) return;
    paintPending_ = true;
    // With the window as context object, Qt drops the pending call if the window is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before painting, so that a request made during the paint queues another one.
        paintPending_ = false;
        FormPaint();
    });
}

void TSW::DrawLevelGrid(QPainter& painter) {
    painter.setFont(gridFont_);
    const QFontMetrics metrics(gridFont_);
    for (const TGridLine& line : span_.LevelGrid()) {
        painter.setPen(GridColour);
        // The lines start at column 20 and leave the columns before it to the labels.
        painter.drawLine(20, line.Y, PlotWidth - 1, line.Y);
        // The label's top at y - 5, as a text cell is placed.
        painter.setPen(Silver);
        // Qt places text by its baseline, so the ascent is added: with an ascent of 9, the label
        // of a line at row 100 has its top at 95 and its baseline at 104.
        const int baseline = line.Y - 5 + metrics.ascent();
        painter.drawText(QPoint(2, baseline), QString::fromStdString(line.Label));
        if (line.ShowUnit) painter.drawText(QPoint(20, baseline), QStringLiteral("dB"));
    }
}

namespace {

// Passing both ends of both lists makes lists of different length unequal without reading past the
// shorter one.
bool SameGrid(const std::vector<TGridLine>& a, const std::vector<TGridLine>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TGridLine& x, const TGridLine& y) {
                          return x.Y == y.Y && x.Label == y.Label && x.ShowUnit == y.ShowUnit;
                      });
}

}  // namespace

// Keeps two ready backgrounds of the plot's size, the same grid over two pictures, so that a frame
// needs only copying. They are rebuilt when the plot size or the grid changes. PlotWidth and
// PlotHeight must be current, which PaintPlot sees to.
void TSW::UpdateBackgroundLayers(const std::vector<TGridLine>& grid) {
    const QSize size(PlotWidth, PlotHeight);
    // Checking one layer's size is enough, as the loop below always resizes both together.
    if (gridLayer_.size() == size && SameGrid(grid, layerGrid_)) return;
    layerGrid_ = grid;
    const QRect plotRect(0, 0, PlotWidth, PlotHeight);
    for (QImage* layer : {&gridLayer_, &passbandLayer_}) {
        // The same format as PlotBitmap, because PaintPlot copies raw rows between them.
        if (layer->size() != size) *layer = QImage(size, QImage::Format_RGB32);
        QPainter painter(layer);
        painter.drawImage(plotRect, layer == &gridLayer_ ? BackgroundBitmap : PassbandBitmap);
        DrawLevelGrid(painter);
    }
}

void TSW::CopyWaterfall() {
    // The display thread's own pixels, looked up in the palette: read under the lock, as the
    // thread scrolls them under it. The same pixels as drawing them as an indexed image at
    // (0, 0), without the converted copy that drawing makes of the whole image each frame.
    std::lock_guard<TCriticalSection> lock(sw_.WaterfallLock);
    const TWaterfallImage& image = sw_.WaterfallBitmap;
    if (image.Empty()) return;
    // The smaller of the two sizes keeps the loops inside both images if they ever differ.
    const int width = std::min(image.Width(), PlotWidth);
    const int height = std::min(image.Height(), PlotHeight);
    const QRgb* colours = waterfallColours_.constData();
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = image.Row(y);
        auto* to = reinterpret_cast<QRgb*>(PlotBitmap.scanLine(y));
        // The index is not checked: the palette must have an entry for every value a waterfall
        // pixel can hold.
        for (int x = 0; x < width; ++x) to[x] = colours[from[x]];
    }
}

void TSW::FormPaint() {
    if (!TimePaints) {
        PaintPlot();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    PaintPlot();
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // TotalNs divided by Count is the mean time of a paint; MaxNs keeps the slowest one.
    ++PaintStats.Count;
    PaintStats.TotalNs += ns;
    PaintStats.MaxNs = std::max(PaintStats.MaxNs, ns);
}

void TSW::PaintPlot() {
    // Read anew for each paint, since the control may have been resized after the paint was
    // queued.
    PlotWidth = WF1->width();
    PlotHeight = WF1->height();
    if (PlotWidth < 1 || PlotHeight < 1) return;
    sw_.PlotRect.Set(TRect{0, 0, PlotWidth, PlotHeight});
    if (PlotBitmap.width() != PlotWidth || PlotBitmap.height() != PlotHeight) {
        PlotBitmap = QImage(PlotWidth, PlotHeight, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, and not every combination of the two buttons fills
        // the whole plot.
        PlotBitmap.fill(PlotBackColour);
    }

    if (SpectrumOn && !WaterfallOn) {
        UpdateBackgroundLayers(span_.LevelGrid());
        const qsizetype line = PlotBitmap.bytesPerLine();
        // One block copy is possible because both images have the same size and format and
        // therefore equal row lengths; UpdateBackgroundLayers has just ensured that.
        std::memcpy(PlotBitmap.bits(), gridLayer_.constBits(), line * PlotHeight);
        const TRect band = sw_.PassbandRect.Get();
        // Both edges are inclusive and are cut to the plot: -5 to 40 becomes 0 to 40, which is 41
        // pixels or 164 bytes per row. A passband wholly to the right, 900 to 950 on 835 columns,
        // gives left 900 and right 834 and is skipped by the test below.
        const int left = std::max(band.Left, 0), right = std::min(band.Right, PlotWidth - 1);
        if (band.Right >= band.Left && right >= left) {
            const size_t bytes = static_cast<size_t>(right - left + 1) * sizeof(QRgb);
            for (int y = 0; y < PlotHeight; ++y) {
                // Both layers carry the same grid, so its lines run on through the passband
                // without being drawn again.
                std::memcpy(PlotBitmap.scanLine(y) + left * sizeof(QRgb),
                            passbandLayer_.constScanLine(y) + left * sizeof(QRgb), bytes);
            }
        }
    }
    if (WaterfallOn) CopyWaterfall();

    QPainter painter(&PlotBitmap);
    painter.setPen(WaterfallOn ? Red : Grey);
    // The edges are fractions of the plot width, cut to whole columns: 0.45 and 0.55 of 835 give
    // 375 and 459.
    const int loX = static_cast<int>(PlotWidth * span_.PassbandLoPos);
    const int hiX = static_cast<int>(PlotWidth * span_.PassbandHiPos);
    painter.drawLine(loX, 0, loX, PlotHeight);
    painter.drawLine(hiX, 0, hiX, PlotHeight);

    if (SpectrumOn) {
        // The points are copied under TraceLock and drawn afterwards, so the display thread does
        // not wait for the drawing. Both vectors hold count points, which the loop in polyline
        // relies on.
        const int count = sw_.CopyTraces(trace_, avgTrace_);
        auto polyline = [&](const std::vector<TPoint>& points) {
            polygon_.resize(count);
            QPoint* to = polygon_.data();
            for (int i = 0; i < count; ++i) to[i] = QPoint(points[i].X, points[i].Y);
            painter.drawPolyline(to, count);
        };
        // Drawn before the live trace, which thus lies on top, and left out over a waterfall.
        if (!WaterfallOn && AverageOn && count > 0) {
            painter.setPen(Silver);
            polyline(avgTrace_);
        }
        if (count > 0) {
            painter.setPen(WaterfallOn ? Yellow : White);
            polyline(trace_);
        }
    }

    // Read once, so that the test and the line use the same value even if another thread changes
    // it in between. A negative column draws no line.
    const int tunedPixel = sw_.TunedPixel;
    if (tunedPixel >= 0) {
        painter.setPen(Yellow);
        painter.drawLine(tunedPixel, 0, tunedPixel, PlotHeight);
    }
    const int mouseX = span_.MouseX;
    if (mouseX > 0 && links_.Running && (SpectrumOn || WaterfallOn)) {
        painter.setPen(Red);
        painter.drawLine(mouseX, 0, mouseX, PlotHeight);
    }
    // The painter has to let go of the image before the control takes it.
    painter.end();
    WF1->Fill(&PlotBitmap);
}
