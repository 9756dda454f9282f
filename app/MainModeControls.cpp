/*
 * Builds the main window's mode and audio controls and turns clicks and gauge drags into writes to
 * the receiver state behind links_. The constructor creates the widgets, then hangs lambdas on
 * them that call back into this object. Each gauge has its own drag flag shared by its press, move
 * and release handlers, and one method that moves the gauge and writes the matching value. Refresh
 * carries loaded settings into the gauges and from there to the receiver; Capture reads the gauges
 * back for saving. Construction leaves the receiver untouched, so Refresh has to follow it.
 */
#include "app/MainModeControls.h"

#include <QInputDialog>
#include <QLabel>
#include <QWidget>
#include <cmath>
#include <initializer_list>

#include "app/FrequencyEntry.h"
#include "app/Settings.h"
#include "controls/AdBeverButton.h"
#include "controls/AdButt.h"
#include "controls/DRLabel.h"
#include "controls/Fonts.h"
#include "controls/GradGauge.h"
#include "controls/ModeButt.h"
#include "display/SWF.h"
#include "display/SpanModel.h"
#include "dsp/Agc.h"
#include "dsp/Blankers.h"
#include "dsp/Sdr.h"
#include "engine/RunFlags.h"

namespace {

const QColor White(255, 255, 255);
const QColor Silver(192, 192, 192);

// Gauge positions of a new window: the settings defaults.
constexpr int DefaultVolume = 30;
constexpr int DefaultThreshold = 20;
constexpr int DefaultBlankLevel = 0;
constexpr int DefaultDenLevel = 310;

constexpr char MuteCaption[] = "Mute";
constexpr char CWPeakCaption[] = "     CW Peak";
constexpr char VolumeCaption[] = "Volume";
constexpr char LevelCaption[] = "Level";
constexpr char ThresholdCaption[] = "Threshold";

// Supplies the font shared by the captions here and forwards to the global helper of the same
// name, which the leading :: selects.
QLabel* MakeLabel(QWidget* parent, const QString& text, QColor colour, int x, int y) {
    return ::MakeLabel(parent, text, TahomaPx(11, true), colour, x, y);
}

Tgradgauge* MakeGauge(QWidget* parent, const QString& caption, int max, int progress,
                      const QRect& geometry) {
    auto* g = new Tgradgauge(parent);
    // The maximum goes in before the progress because SetProgress limits its argument to the
    // gauge's range: the denoiser's 310 needs the range up to 1000 in place first.
    g->SetMaxValue(max);
    g->SetProgress(progress);
    g->SetCaption(caption);
    g->setFont(TahomaPx(11, true));
    g->setGeometry(geometry);
    g->setCursor(Qt::PointingHandCursor);
    return g;
}

TAdButt* MakeButton(QWidget* parent, TAdButtSize size, const QString& caption, int x, int y) {
    auto* b = new TAdButt(parent);
    b->SetSize(size);
    b->SetCaption(caption);
    b->SetDown(false);
    b->move(x, y);
    return b;
}

TAdBeverButton* MakeAgcButton(QWidget* parent, const char* caption, const QRect& geometry) {
    auto* b = new TAdBeverButton(parent);
    b->SetCaption(caption);
    b->setFont(TahomaPx(11, true));
    b->setGeometry(geometry);
    return b;
}

// The default branch serves ModeCW. Any number without a case would get the CW picture too,
// whereas ModeButton answers nullptr for it.
TButtMode PictureMode(int32_t mode) {
    switch (mode) {
        case ModeAM:
            return TButtMode::bAM;
        case ModeECSS:
            return TButtMode::bECSS;
        case ModeFM:
            return TButtMode::bFM;
        case ModeLSB:
            return TButtMode::bLSB;
        case ModeUSB:
            return TButtMode::bUSB;
        default:
            return TButtMode::bCW;
    }
}

// The mouse handlers of a gauge: a left press and moves while the left button is held.
template <class Down, class Move, class Up>
void WireGauge(Tgradgauge* gauge, Down down, Move move, Up up) {
    // The callbacks are captured by value because the gauge keeps these lambdas long after
    // WireGauge has returned.
    gauge->OnMouseDown = [down](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                                int) {
        if (button == Qt::LeftButton) down(x);
    };
    // A move reports the set of buttons held, so the left one is tested as a bit: a drag goes on
    // while the right button is held as well.
    gauge->OnMouseMove = [move](QObject*, Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x,
                                int) {
        if (buttons & Qt::LeftButton) move(x);
    };
    // A release names the single button let go; letting go of another one does not end a
    // left-button drag.
    gauge->OnMouseUp = [up](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
        if (button == Qt::LeftButton) up();
    };
}

}  // namespace

// The order matters: ConnectHandlers dereferences the control pointers that CreateControls fills
// in.
TMainModeControls::TMainModeControls(QWidget* form, const TMainModeLinks& links)
    : form_(form), links_(links) {
    CreateControls(form);
    ConnectHandlers();
}

TMainModeControls::~TMainModeControls() {
    // The controls belong to the form. When it outlives this object, their handlers (which
    // call this object) are cut off; when it went first, they went with it.
    if (form_.isNull()) return;
    // This list has to match the controls wired in ConnectHandlers. One wired there but missing
    // here would keep a lambda with a dangling this after the object is gone.
    for (TGraphicControl* c : std::initializer_list<TGraphicControl*>{
             bAM, bECSS, bLSB, bUSB, bCW, bFM, Volume, Mute, CWPeak, AGCFast, AGCMedium, AGCSlow,
             AGCThr, LBlanker, NBlanker, BlankLevel, Denoiser, DenLevel}) {
        c->OnClick = nullptr;
        c->OnMouseDown = nullptr;
        c->OnMouseMove = nullptr;
        c->OnMouseUp = nullptr;
    }
}

// Reads the mode, AGC type, blanker choice and ECSS sideband for the first display and writes
// nothing back through links_.
void TMainModeControls::CreateControls(QWidget* form) {
    // The mode buttons form a radio group among the TModeButt children of one parent: their own
    // panel, transparent, spanning the row.
    ModePanel = new QWidget(form);
    ModePanel->setObjectName("ModePanel");
    // Five pitches of 50 reach the left edge of the sixth button and 51 more pixels hold it, so
    // the panel is 301 wide and runs from x 422 to 722.
    ModePanel->setGeometry(ModeButtonLeft, ModeButtonTop, 5 * ModeButtonPitch + 51, 26);
    // Pairs the address of each button field with its mode, so the loop can fill the fields. The
    // order here is the order on screen: bLSB, at index 2, lands at x 100 in the panel, which is
    // 522 in the form.
    const std::array<std::pair<TModeButt**, int32_t>, 6> buttons = {{{&bAM, ModeAM},
                                                                     {&bECSS, ModeECSS},
                                                                     {&bLSB, ModeLSB},
                                                                     {&bUSB, ModeUSB},
                                                                     {&bCW, ModeCW},
                                                                     {&bFM, ModeFM}}};
    int i = 0;
    for (const auto& [field, mode] : buttons) {
        auto* b = new TModeButt(ModePanel);
        b->SetMode(PictureMode(mode));
        b->move(i * ModeButtonPitch, 0);
        b->setCursor(Qt::PointingHandCursor);
        *field = b;
        ++i;
    }
    // A mode number without a button leaves all six up.
    if (TModeButt* current = ModeButton(links_.SDR.Mode)) current->SetDown(true);

    // The ECSS lock bar over the lower edge of the ECSS button, raised above the buttons.
    LockFlag = new QWidget(form);
    LockFlag->setObjectName("LockFlag");
    LockFlag->setAutoFillBackground(true);
    {
        QPalette p = LockFlag->palette();
        // QColor built from a QRgb ignores the alpha byte, so the plain RGB constants give an
        // opaque colour. This start colour agrees with lockFlagLit_ being false;
        // UpdateLockFlagColour relies on that match.
        p.setColor(QPalette::Window, QColor(QRgb(UnlockedColour)));
        LockFlag->setPalette(p);
    }
    PlaceLockFlag();
    // Hidden at first whatever the mode is; ShowLockFlag, called from Refresh and on a mode
    // change, makes it visible in ECSS.
    LockFlag->hide();
    LockFlag->raise();

    // Row 1 (y 31): volume, mute, CW peak.
    Volume = MakeGauge(form, VolumeCaption, 100, DefaultVolume, QRect(422, 34, 120, 16));
    Mute = MakeButton(form, TAdButtSize::Small, MuteCaption, 548, 31);
    CWPeak = MakeButton(form, TAdButtSize::Big, CWPeakCaption, 594, 31);

    // Row 2 (y 56): AGC speed buttons and threshold.
    LAGC = MakeLabel(form, "AGC", Silver, 422, 59);
    AGCFast = MakeAgcButton(form, AgcSpeed(1).Caption, QRect(452, 56, 46, 20));
    AGCMedium = MakeAgcButton(form, AgcSpeed(2).Caption, QRect(500, 56, 56, 20));
    AGCSlow = MakeAgcButton(form, AgcSpeed(3).Caption, QRect(558, 56, 46, 20));
    AGCThr = MakeGauge(form, ThresholdCaption, 100, DefaultThreshold, QRect(610, 58, 108, 16));
    // Only colours and presses the buttons. The AGC parameters are applied later, when Refresh
    // calls AgcClick.
    ShowAgcButtons(links_.SDR.AgcType);

    // Row 3 (y 80): the noise blanker.
    LBlanker = new TDRLabel(form);
    LBlanker->setFont(TahomaPx(11, true));
    LBlanker->SetFontColor(White);
    LBlanker->SetCaption(BlankerLabel(links_.SDR.NBSelect));
    LBlanker->setGeometry(422, 84, 68, 15);
    LBlanker->setCursor(Qt::PointingHandCursor);
    LBlanker->setToolTip("Click to choose the other noise blanker");
    NBlanker = MakeButton(form, TAdButtSize::Small, OffCaption, 494, 80);
    BlankLevel = MakeGauge(form, LevelCaption, 100, DefaultBlankLevel, QRect(538, 83, 180, 16));
    // The level gauge is visible only while its button is down; NBlankerClick switches the two
    // together. The denoiser pair below works the same way.
    BlankLevel->hide();

    // Row 4 (y 104): the denoiser.
    LDenoiser = MakeLabel(form, "Denoiser", White, 422, 108);
    Denoiser = MakeButton(form, TAdButtSize::Small, OffCaption, 494, 104);
    DenLevel = MakeGauge(form, LevelCaption, 1000, DefaultDenLevel, QRect(538, 107, 180, 16));
    DenLevel->hide();
}

// The lambdas hold a plain this, which is why the destructor has to clear them when the form lives
// on.
void TMainModeControls::ConnectHandlers() {
    bAM->OnClick = [this](QObject*) { bAMClick(); };
    bECSS->OnClick = [this](QObject*) { bECSSClick(); };
    bLSB->OnClick = [this](QObject*) { bLSBClick(); };
    bUSB->OnClick = [this](QObject*) { bUSBClick(); };
    bCW->OnClick = [this](QObject*) { bCWClick(); };
    bFM->OnClick = [this](QObject*) { bFMClick(); };
    WireGauge(
        Volume, [this](int x) { VolumeMouseDown(x); }, [this](int x) { VolumeMouseMove(x); },
        [this] { VolumeMouseUp(); });
    WireGauge(
        AGCThr, [this](int x) { AGCThrMouseDown(x); }, [this](int x) { AGCThrMouseMove(x); },
        [this] { AGCThrMouseUp(); });
    WireGauge(
        BlankLevel, [this](int x) { BlankLevelMouseDown(x); },
        [this](int x) { BlankLevelMouseMove(x); }, [this] { BlankLevelMouseUp(); });
    WireGauge(
        DenLevel, [this](int x) { DenLevelMouseDown(x); }, [this](int x) { DenLevelMouseMove(x); },
        [this] { DenLevelMouseUp(); });
    Mute->OnClick = [this](QObject*) { MuteClick(); };
    CWPeak->OnClick = [this](QObject*) { CWPeakClick(); };
    AGCFast->OnClick = [this](QObject*) { AGCFastClick(); };
    AGCMedium->OnClick = [this](QObject*) { AGCMediumClick(); };
    AGCSlow->OnClick = [this](QObject*) { AGCSlowClick(); };
    NBlanker->OnClick = [this](QObject*) { NBlankerClick(); };
    LBlanker->OnClick = [this](QObject*) { LBlankerClick(); };
    Denoiser->OnClick = [this](QObject*) { DenoiserClick(); };
}

TModeButt* TMainModeControls::ModeButton(int32_t mode) const {
    switch (mode) {
        case ModeAM:
            return bAM;
        case ModeECSS:
            return bECSS;
        case ModeFM:
            return bFM;
        case ModeLSB:
            return bLSB;
        case ModeUSB:
            return bUSB;
        case ModeCW:
            return bCW;
        default:
            return nullptr;
    }
}

// --- mode buttons -------------------------------------------------------------------------

void TMainModeControls::ModeClick(int32_t mode) {
    TSDR& sdr = links_.SDR;
    // A click has set the button down already; a call of the handler shows it as well.
    if (TModeButt* b = ModeButton(mode)) b->SetDown(true);
    // Returning here keeps a repeated click from switching the mode and squelch again or clearing
    // the peak level.
    if (sdr.Mode == mode) {
        if (mode == ModeECSS) {
            // Steps 0, 1, 2 and back to 0: both sidebands, lower, upper. The bar is already
            // showing in this mode, so moving it is enough.
            links_.Main.EcssSideband = (links_.Main.EcssSideband + 1) % 3;
            PlaceLockFlag();
        }
        return;
    }
    // The new mode's edges and redesign flag first, the mode last (the input thread pairs the
    // mode it reads at a block's start with the edges after that mode's flag).
    links_.Span.SwitchMode(mode);
    // Called on every real mode change, so leaving FM switches the squelch off again.
    if (links_.SwitchSquelch) links_.SwitchSquelch(mode == ModeFM);
    ShowLockFlag(mode);
    if (mode == ModeCW || mode == ModeECSS) sdr.PeakLevel = 0.0f;
}

void TMainModeControls::ShowLockFlag(int32_t mode) {
    // Placed even when it is about to be hidden, so its geometry keeps up with EcssSideband.
    PlaceLockFlag();
    LockFlag->setVisible(mode == ModeECSS);
    if (mode == ModeECSS) LockFlag->raise();
}

void TMainModeControls::PlaceLockFlag() {
    // Both sidebands: the whole bar; lower: its left half; upper: its right half.
    const int32_t selection = links_.Main.EcssSideband;
    // Half of 50 is 25: selection 1 covers x 472 to 496, selection 2 covers 497 to 521. Any other
    // value gives the full width.
    const int half = LockFlagWidth / 2;
    if (selection == 1) {
        LockFlag->setGeometry(LockFlagLeft, LockFlagTop, half, LockFlagHeight);
    } else if (selection == 2) {
        LockFlag->setGeometry(LockFlagLeft + half, LockFlagTop, half, LockFlagHeight);
    } else {
        LockFlag->setGeometry(LockFlagLeft, LockFlagTop, LockFlagWidth, LockFlagHeight);
    }
}

void TMainModeControls::UpdateLockFlagColour() {
    const bool lit = links_.SDR.CarrierLocked;
    // Meant for repeated calls from the idle redraw: the palette is touched only when the lock
    // state differs from the one last shown.
    if (lit == lockFlagLit_) return;
    lockFlagLit_ = lit;
    QPalette p = LockFlag->palette();
    p.setColor(QPalette::Window, QColor(QRgb(lit ? LockedColour : UnlockedColour)));
    LockFlag->setPalette(p);
}

// --- volume and mute ----------------------------------------------------------------------

void TMainModeControls::SetVolumeFromMouse(int x) {
    // The receiver gets the fraction, the gauge only the whole part: x 50 on a width of 120 gives
    // 41.67 to VolumeLevel and 41 to the gauge. Since Capture and ApplyGaugeLaws read the gauge, a
    // save or a Refresh continues with 41.
    const double volume = VolumeFromPosition(x, Volume->width());
    Volume->SetProgress(static_cast<int>(volume));
    links_.Main.VolumeLevel = static_cast<float>(volume);
}

void TMainModeControls::VolumeMouseDown(int x) {
    volumeDrag_ = true;
    SetVolumeFromMouse(x);
}

void TMainModeControls::VolumeMouseMove(int x) {
    // Without a press on this gauge first, a move with the left button held changes nothing. The
    // other three gauges follow the same rule.
    if (volumeDrag_) SetVolumeFromMouse(x);
}

void TMainModeControls::VolumeMouseUp() { volumeDrag_ = false; }

void TMainModeControls::MuteClick() {
    if (links_.Entry.FreqInVisible) return;  // the space bar of a direct entry, not a click
    // The button's own position is the state that gets toggled; State.Muted just follows it.
    const bool muted = !Mute->Down();
    Mute->SetDown(muted);
    links_.State.Muted = muted;
}

// --- AGC ----------------------------------------------------------------------------------

void TMainModeControls::ShowAgcButtons(int32_t agcType) {
    // The comparison uses the type of the entry AgcSpeed returns, not the raw argument, so the
    // highlighted button is the speed actually looked up.
    const int32_t chosen = AgcSpeed(agcType).Type;
    const std::array<std::pair<TAdBeverButton*, int32_t>, 3> all = {
        {{AGCFast, 1}, {AGCMedium, 2}, {AGCSlow, 3}}};
    for (const auto& [button, type] : all) {
        // Colour marks the choice for all three speeds, since the pressed look is used for Fast
        // alone.
        button->SetColor(WinColor(type == chosen ? AgcChosenColour : AgcOtherColour));
        // Fast shows itself pressed; Medium and Slow show all three released.
        button->SetDown(chosen == 1 && type == 1);
    }
}

void TMainModeControls::AgcClick(int32_t agcType) {
    ApplyAgcSpeed(links_.SDR, agcType);
    ShowAgcButtons(agcType);
}

void TMainModeControls::SetAgcThrFromMouse(int x) {
    AGCThr->SetProgress(AgcThresholdProgress(x, AGCThr->width()));
    // Read back from the gauge, not computed from x, so the receiver gets exactly the limited
    // whole-number position on display.
    links_.Main.AgcThreshold = AgcThreshold(AGCThr->Progress());
}

void TMainModeControls::AGCThrMouseDown(int x) {
    agcThrDrag_ = true;
    SetAgcThrFromMouse(x);
}

void TMainModeControls::AGCThrMouseMove(int x) {
    if (agcThrDrag_) SetAgcThrFromMouse(x);
}

void TMainModeControls::AGCThrMouseUp() { agcThrDrag_ = false; }

// --- blanker, denoiser, CW peak -----------------------------------------------------------

void TMainModeControls::NBlankerClick() {
    // Button, caption, gauge visibility and receiver flag change together. Hiding the gauge keeps
    // its position, so the level is unchanged when the blanker comes back on.
    const bool on = !NBlanker->Down();
    NBlanker->SetDown(on);
    NBlanker->SetCaption(on ? OnCaption : OffCaption);
    BlankLevel->setVisible(on);
    links_.Main.NBlankerOn = on;
}

void TMainModeControls::LBlankerClick() {
    // Any nonzero selection becomes 0 and 0 becomes 1. The choice can be changed while the blanker
    // is off, and NBlankerOn is left alone.
    const int32_t select = links_.SDR.NBSelect ? 0 : 1;
    links_.SDR.NBSelect = select;
    LBlanker->SetCaption(BlankerLabel(select));
}

void TMainModeControls::SetBlankLevelFromMouse(int x) {
    BlankLevel->SetProgress(GaugeProgress(x, BlankLevel->width(), BlankLevel->MaxValue()));
    ApplyBlankerLevel(links_.SDR, BlankLevel->Progress());
}

void TMainModeControls::BlankLevelMouseDown(int x) {
    blankLevelDrag_ = true;
    SetBlankLevelFromMouse(x);
}

void TMainModeControls::BlankLevelMouseMove(int x) {
    if (blankLevelDrag_) SetBlankLevelFromMouse(x);
}

void TMainModeControls::BlankLevelMouseUp() { blankLevelDrag_ = false; }

void TMainModeControls::DenoiserClick() {
    const bool on = !Denoiser->Down();
    Denoiser->SetDown(on);
    Denoiser->SetCaption(on ? OnCaption : OffCaption);
    DenLevel->setVisible(on);
    links_.SDR.DenoiserOn = on;
}

void TMainModeControls::SetDenLevelFromMouse(int x) {
    // The range of 1000 lies over 180 pixels, about 5.6 steps per pixel, so a drag cannot land on
    // every value that a settings load can.
    DenLevel->SetProgress(GaugeProgress(x, DenLevel->width(), DenLevel->MaxValue()));
    links_.SDR.DenoiserLevel = DenoiserLevelFromProgress(DenLevel->Progress());
}

void TMainModeControls::DenLevelMouseDown(int x) {
    denLevelDrag_ = true;
    SetDenLevelFromMouse(x);
}

void TMainModeControls::DenLevelMouseMove(int x) {
    if (denLevelDrag_) SetDenLevelFromMouse(x);
}

void TMainModeControls::DenLevelMouseUp() { denLevelDrag_ = false; }

void TMainModeControls::CWPeakClick() {
    const bool on = !CWPeak->Down();
    CWPeak->SetDown(on);
    links_.SDR.CWPeakOn = on;
}

// --- settings menu items ------------------------------------------------------------------

QString TMainModeControls::CWPitchCaption() const {
    return QString::fromStdString(CWPitchMenuCaption(static_cast<int32_t>(links_.SDR.CWPitch)));
}

void TMainModeControls::CWPitchClick() {
    // Works on a copy, so the fallback dialog assigned below never replaces the empty link in
    // links_.
    TInputBox box = links_.InputBox;
    if (!box) {
        box = [this](const std::string& title, const std::string& prompt, std::string& text) {
            bool ok = false;
            const QString answer = QInputDialog::getText(
                form_, QString::fromStdString(title), QString::fromStdString(prompt),
                QLineEdit::Normal, QString::fromStdString(text), &ok);
            // The text is overwritten only on OK; on Cancel it stays as passed in and false ends
            // CWPitchClick before anything is written.
            if (ok) text = answer.toStdString();
            return ok;
        };
    }
    int32_t pitch = 0;
    if (!AskCWPitch(box, static_cast<int32_t>(links_.SDR.CWPitch), pitch)) return;
    SetCWPitch(links_.SDR, links_.State.PassbandChanged, pitch);
    // Comes after SetCWPitch because the caption is built from SDR.CWPitch.
    if (links_.SetCWPitchCaption) links_.SetCWPitchCaption(CWPitchCaption());
}

bool TMainModeControls::DeEmphClick() {
    const bool on = !links_.SDR.DeEmphasisOn;
    links_.SDR.DeEmphasisOn = on;
    if (links_.SetDeEmphChecked) links_.SetDeEmphChecked(on);
    // Raised after DeEmphasisOn is written, so whoever acts on the flag finds the new setting. It
    // is raised in every mode, not just while FM is selected.
    links_.State.PassbandChanged[ModeFM] = true;
    return on;
}

// --- refresh and capture ------------------------------------------------------------------

void TMainModeControls::ApplyGaugeLaws() {
    // Derives the receiver values from the gauges alone, so what is heard matches what is
    // displayed after a load.
    links_.Main.VolumeLevel = static_cast<float>(Volume->Progress());
    links_.Main.AgcThreshold = AgcThreshold(AGCThr->Progress());
    ApplyBlankerLevel(links_.SDR, BlankLevel->Progress());
    links_.SDR.DenoiserLevel = DenoiserLevelFromProgress(DenLevel->Progress());
}

void TMainModeControls::Refresh(const TSettings& values) {
    // Loaded gauge positions are whole numbers within the gauges' ranges already; SetProgress
    // limits them again.
    Volume->SetProgress(static_cast<int>(values.Volume));
    AGCThr->SetProgress(static_cast<int>(values.Threshold));
    BlankLevel->SetProgress(values.NoiseBlankerLevel);
    DenLevel->SetProgress(static_cast<int>(values.DenoiserLevel));
    // Has to follow the four SetProgress calls; before them it would send the old positions to the
    // receiver.
    ApplyGaugeLaws();

    // Goes through the click handler so that the loaded type is applied to the receiver as well as
    // shown.
    AgcClick(links_.SDR.AgcType);

    const int32_t mode = links_.SDR.Mode;
    // ModeClick would not do here: with the mode already current it returns early, and in ECSS it
    // would first step the sideband selection.
    if (TModeButt* b = ModeButton(mode)) b->SetDown(true);
    ShowLockFlag(mode);
    if (mode == ModeFM && links_.SwitchSquelch) links_.SwitchSquelch(true);

    if (links_.SetCWPitchCaption) links_.SetCWPitchCaption(CWPitchCaption());
    if (links_.SetDeEmphChecked) links_.SetDeEmphChecked(links_.SDR.DeEmphasisOn);
}

void TMainModeControls::Capture(TSettings& values) const {
    // Takes positions from the gauges, not receiver values, so Refresh can put the same whole
    // numbers back. Nothing else in values is changed.
    values.Volume = Volume->Progress();
    values.Threshold = AGCThr->Progress();
    values.NoiseBlankerLevel = BlankLevel->Progress();
    values.DenoiserLevel = DenLevel->Progress();
}
