// The main window's mode and audio controls: the six mode buttons with the ECSS lock bar, the
// volume gauge and the mute button, the AGC speed buttons and threshold gauge, the noise
// blanker (button, clickable label, level gauge), the denoiser (button, level gauge), the CW
// peak button, and the handlers of the settings menu's "Specify CW Pitch" and "Apply FM
// de-emphasis" items.
//
// The controls are created as children of the QWidget given (the main window), at main-window
// coordinates: the mode buttons in a row from (422, 2), LockFlag at (472, 22) under the ECSS
// button, the rest in the region x 416 ... 726, y 28 ... 128. The form keeps its own layout; this
// class only places its controls.
//
// What the handlers do to the receiver: Mode (TSpanModel::SwitchMode writes the new mode's
// passband edges and redesign flag before the mode itself), EcssSideband, VolumeLevel, the
// spectrum window's Muted flag, AgcType / AgcDecay / AgcHold, AgcThreshold, NBlankerOn,
// NBSelect, NB1Factor / NB2Factor, DenoiserOn / DenoiserLevel, CWPeakOn, CWPitch with the CW
// redesign flag and DesignCWPeak, DeEmphasisOn with the FM redesign flag. What belongs to other
// windows goes through the std::function links (empty ones do nothing).
//
// GUI thread only. The controls are the form's children and die with it; when this object goes
// first, their handlers are cut off.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

#include "dsp/Controls.h"

class QLabel;
class TAdBeverButton;
class TAdButt;
class TDRLabel;
class TFrequencyEntry;
class TModeButt;
class TSDR;
class TSWState;
class TSpanModel;
class Tgradgauge;
struct TMainShared;
struct TSettings;

// What the mode controls work with; the references outlive the controls.
struct TMainModeLinks {
    TSDR& SDR;
    TMainShared& Main;             // VolumeLevel, EcssSideband, NBlankerOn, AgcThreshold
    TSWState& State;               // Muted, PassbandChanged
    TSpanModel& Span;              // SwitchMode
    const TFrequencyEntry& Entry;  // FreqInVisible: Mute is ignored during a direct entry

    // The advanced window's squelch: on = button down with "ON" and SQLevel shown; off = up,
    // "OFF", SQLevel hidden.
    std::function<void(bool on)> SwitchSquelch{};
    // The input box of the CW pitch dialog (title, prompt, text in and out; false on Cancel).
    // Empty: a QInputDialog over the form.
    TInputBox InputBox{};
    // The settings menu's items: the CWPitch caption and the DeEmph check mark.
    std::function<void(const QString& caption)> SetCWPitchCaption{};
    std::function<void(bool checked)> SetDeEmphChecked{};
};

class TMainModeControls {
  public:
    // Geometry (main-window pixels).
    static constexpr int ModeButtonLeft = 422;  // bAM; each next button 50 to the right
    static constexpr int ModeButtonTop = 2;
    static constexpr int ModeButtonPitch = 50;
    static constexpr int LockFlagLeft = 472;
    static constexpr int LockFlagTop = 22;
    static constexpr int LockFlagWidth = 50;
    static constexpr int LockFlagHeight = 5;
    // LockFlag colours (RGB): lime while the ECSS carrier is locked, grey otherwise.
    static constexpr unsigned LockedColour = 0x00FF00;
    static constexpr unsigned UnlockedColour = 0x808080;

    // Creates every control as a child of form, wired to its handler, in the state of a new
    // window: the button of links.SDR.Mode down, LockFlag hidden (shown in ECSS), blanker,
    // denoiser and CW peak off, the gauges at their settings defaults (Volume 30, threshold 20,
    // blanker 0, denoiser 310) without touching the receiver; Refresh applies loaded values.
    TMainModeControls(QWidget* form, const TMainModeLinks& links);
    ~TMainModeControls();
    TMainModeControls(const TMainModeControls&) = delete;
    TMainModeControls& operator=(const TMainModeControls&) = delete;

    // --- controls (children of the form) ---
    QWidget* ModePanel = nullptr;  // the mode buttons' radio group
    TModeButt* bAM = nullptr;
    TModeButt* bECSS = nullptr;
    TModeButt* bLSB = nullptr;
    TModeButt* bUSB = nullptr;
    TModeButt* bCW = nullptr;
    TModeButt* bFM = nullptr;
    QWidget* LockFlag = nullptr;
    Tgradgauge* Volume = nullptr;
    TAdButt* Mute = nullptr;
    TAdButt* CWPeak = nullptr;
    QLabel* LAGC = nullptr;
    TAdBeverButton* AGCFast = nullptr;
    TAdBeverButton* AGCMedium = nullptr;
    TAdBeverButton* AGCSlow = nullptr;
    Tgradgauge* AGCThr = nullptr;
    TDRLabel* LBlanker = nullptr;
    TAdButt* NBlanker = nullptr;
    Tgradgauge* BlankLevel = nullptr;
    QLabel* LDenoiser = nullptr;
    TAdButt* Denoiser = nullptr;
    Tgradgauge* DenLevel = nullptr;

    // --- handlers ---
    // The mode buttons: a click on the current mode's button does nothing (ECSS cycles its
    // sideband selection instead); otherwise the new mode's passband and Mode (SwitchMode), the
    // squelch on for FM and off for the others, LockFlag shown for ECSS only, PeakLevel cleared
    // in CW and ECSS.
    void bAMClick() { ModeClick(ModeAM); }
    void bECSSClick() { ModeClick(ModeECSS); }
    void bLSBClick() { ModeClick(ModeLSB); }
    void bUSBClick() { ModeClick(ModeUSB); }
    void bCWClick() { ModeClick(ModeCW); }
    void bFMClick() { ModeClick(ModeFM); }
    void ModeClick(int32_t mode);
    // Volume: on a left press and on moves while it is held, volume = x 100 / width with x held
    // within 0 ... width (no division for a width of 0); the gauge shows the integer part.
    void VolumeMouseDown(int x);
    void VolumeMouseMove(int x);
    void VolumeMouseUp();
    void MuteClick();
    void AGCFastClick() { AgcClick(1); }
    void AGCMediumClick() { AgcClick(2); }
    void AGCSlowClick() { AgcClick(3); }
    void AgcClick(int32_t agcType);
    void AGCThrMouseDown(int x);
    void AGCThrMouseMove(int x);
    void AGCThrMouseUp();
    void NBlankerClick();
    void LBlankerClick();
    void BlankLevelMouseDown(int x);
    void BlankLevelMouseMove(int x);
    void BlankLevelMouseUp();
    void DenoiserClick();
    void DenLevelMouseDown(int x);
    void DenLevelMouseMove(int x);
    void DenLevelMouseUp();
    void CWPeakClick();
    // The settings menu's "Specify CW Pitch (now %d Hz)..." item: the dialog; a new pitch sets
    // CWPitch, the CW redesign flag, DesignCWPeak and the menu caption.
    void CWPitchClick();
    // The settings menu's "Apply FM de-emphasis" item: inverts DeEmphasisOn, sets the check mark
    // and the FM redesign flag. The new state.
    bool DeEmphClick();

    // --- for the main window ---
    // After start-up and every settings load: the gauges from values (Volume, Threshold,
    // NoiseBlankerLevel, DenoiserLevel) and VolumeLevel and AgcThreshold from the gauges; the
    // AGC button of SDR.AgcType clicked; the button of SDR.Mode down, LockFlag for it, the
    // squelch switched on in FM; the CW pitch caption; the blanker and denoiser parameters
    // from their gauges; the DeEmph check mark. The passband itself is the spectrum window's.
    void Refresh(const TSettings& values);
    // The gauges' positions into values before a save.
    void Capture(TSettings& values) const;
    // Step 3 of the idle redraw: LockFlag lime while the ECSS carrier is locked, else grey.
    void UpdateLockFlagColour();

    // "Specify CW Pitch (now %d Hz)..." with the current pitch cut to an integer.
    QString CWPitchCaption() const;
    // The button of a mode (nullptr for a number outside 1 ... 6).
    TModeButt* ModeButton(int32_t mode) const;

  private:
    void CreateControls(QWidget* form);
    void ConnectHandlers();
    void ShowLockFlag(int32_t mode);
    void PlaceLockFlag();
    void ShowAgcButtons(int32_t agcType);
    void SetVolumeFromMouse(int x);
    void SetAgcThrFromMouse(int x);
    void SetBlankLevelFromMouse(int x);
    void SetDenLevelFromMouse(int x);
    void ApplyGaugeLaws();

    QPointer<QWidget> form_;
    TMainModeLinks links_;
    bool volumeDrag_ = false;
    bool agcThrDrag_ = false;
    bool blankLevelDrag_ = false;
    bool denLevelDrag_ = false;
    bool lockFlagLit_ = false;
};
