// The main window's frequency display and every tuning gesture on it: the ten seven-segment
// digits D9 ... D0 with their separators and the unit, the two hints shown while the mouse is
// on a digit, clicks on a digit (left one step down, right one step up), the mouse wheel over
// the main window, the arrow keys while the mouse rests on a digit (the keyboard hook), the
// main window's single-key shortcuts, direct entry after the space bar (FreqIn), the
// mouse-wheel settings of the settings menu, "Align to nearest kHz", and the idle-time redraw
// from the dirty flags.
//
// The arithmetic is TFrequencyEntry's (app/FrequencyEntry.h); every change of the tuned
// frequency goes through the tuning contract (CarryOutTuneRequest: PrevTunedFreq, TunedFreq,
// EcssHold / ForceRecentre, TuningChanged). The controls are created as children of the QWidget
// given (the main window) in its region x 0 ... 416, y 0 ... 64.
//
// Keys: the constructor installs an event filter on the application (the design's thread
// keyboard hook and the window's key preview); the destructor removes it. While the mouse is on
// a digit every key of the program is swallowed and only the arrows act; otherwise a key typed
// into FreqIn goes to FreqInKeyPress, and a character key typed into the main window (FreqIn
// not the active control) to FormKeyPress, which consumes it, handled or not. The wheel: every
// wheel event over the main window goes to WheelTune.
//
// GUI thread only. The controls are the form's children and die with it; this object may go
// first (the filter is removed, the handlers cut off).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "app/FrequencyEntry.h"
#include "dsp/Controls.h"
#include "platform/Shared.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QWheelEvent;
class TDRLabel;
class TFCD;
class TMainState;
class TSDR;
class TSevenSegDisp;
class TSpanModel;

// What the frequency controls work with; the references outlive the controls. The std::function
// entries reach what lives in other windows; empty ones do nothing (Zap: TMainState::ZAPClick).
struct TMainFreqLinks {
    TSDR& SDR;
    TFCD& FCD;               // PLLfreq for LPLLfreq
    TMainState& Main;        // the tuning contract, the dirty flags, KeyBusy
    TFrequencyEntry& Entry;  // digit, wheel and entry state (the settings load fills it)
    TSpanModel& Span;        // the align-to-kHz flag
    const Relaxed<bool>* Closing = nullptr;  // the main window is closing: no more redraws

    std::function<void(const QString&)> SetTunedText{};  // the spectrum window's LTuned
    std::function<void(const QString&)> SetPllText{};    // the main window's LPLLfreq
    std::function<void()> UpdateLockFlag{};              // idle step 3 (the mode controls)
    std::function<void()> HideIFGain{};                  // DigitEnter hides the IFGain slider
    std::function<void()> Zap{};                         // "z": ZAPClick with the button's look
    std::function<void()> ReloadSettingsFrom{};          // "l": "Reload Settings from..."
    std::function<void()> SaveSettingsAs{};              // "s": "Save Setting as..."
    std::function<void()> ReloadLastSettings{};          // "r"
    // Enter: the tuned frequency as plain digits into the calibration panel's DispFreq.
    std::function<void(const QString&)> SetCalibrationFrequency{};
    // The wheel direction changed (0 normal, 1 reversed): the menu's radio pair and the
    // advanced window's WNorm / WRev.
    std::function<void(int32_t wheelDir)> WheelDirChanged{};
    // A new wheel step: the WStep menu caption and the spectrum window's information line.
    std::function<void(const QString&)> SetWheelStepCaption{};
    std::function<void(const QString&)> SetInfoText{};
    // The input box of the wheel-step dialog. Empty: a QInputDialog over the form.
    TInputBox InputBox{};
};

class TMainFreqControls : public QObject {
    Q_OBJECT
  public:
    // Digit geometry (main-window pixels): D9 ... D3 large, D2 ... D0 small, bottoms aligned.
    static constexpr int DigitsLeft = 8;
    static constexpr int LargeDigitWidth = 30;
    static constexpr int LargeDigitHeight = 44;
    static constexpr int SmallDigitWidth = 22;
    static constexpr int SmallDigitHeight = 32;
    static constexpr int DigitGap = 2;
    static constexpr int SeparatorWidth = 10;
    static constexpr int DigitsTop = 4;
    static constexpr int DigitsBottom = DigitsTop + LargeDigitHeight;

    TMainFreqControls(QWidget* form, const TMainFreqLinks& links);
    ~TMainFreqControls() override;
    TMainFreqControls(const TMainFreqControls&) = delete;
    TMainFreqControls& operator=(const TMainFreqControls&) = delete;

    // --- controls (children of the form) ---
    std::array<TSevenSegDisp*, 10> D{};  // by weight: D[0] is D0 (units) ... D[9] is D9
    QLabel* Point2 = nullptr;            // "," after D9
    QLabel* Point1 = nullptr;            // "," after D6
    TDRLabel* DRLabel2 = nullptr;        // "," after D3
    QLabel* LHz = nullptr;
    QLabel* LWheel = nullptr;
    QLabel* LSpaceBar = nullptr;
    QLineEdit* FreqIn = nullptr;

    // --- handlers ---
    void DigitEnter(int weight);
    void DigitLeave(int weight);
    void DigitMouseDown(int weight, Qt::MouseButton button);
    // One wheel event's vertical delta (angle units, 120 per notch).
    void WheelTune(int delta);
    // A key event of the program while the mouse is on a digit: true when swallowed.
    bool KeyboardHook(QKeyEvent* event);
    // A character of the main window: true when consumed.
    bool FormKeyPress(QKeyEvent* event);
    // A key typed into FreqIn: true when the box must not see it.
    bool FreqInKeyPress(QKeyEvent* event);
    void WheelNormalClick();
    void WheelReversedClick();
    void WStepClick();
    // The menu item's new check state.
    void AlignTokHzClick(bool checked);

    // --- for the main window ---
    // The space bar's direct entry: FreqIn shows the tuned frequency, selected, focused.
    void StartDirectEntry();
    // FormMouseEnter: FreqIn takes the focus again while it is shown.
    void FocusFreqIn();
    // The idle-time redraw, from the main window's idle timer: the digits and LTuned while
    // FreqDisplayDirty, LPLLfreq while PllDisplayDirty (each flag cleared), then the LockFlag
    // colour. Nothing once Closing is set. The rest of the idle work (the playback bar, the ZAP
    // button's release) is the main window's.
    void ApplicationIdle();
    // The digit colours and hints from the entry state (after a settings load, a key move).
    void ShowSelection();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls(QWidget* form);
    void ConnectHandlers();
    void RedrawDigits();
    bool InMainWindow(QObject* object) const;
    void Tune(const TTuneRequest& request);

    QPointer<QWidget> form_;
    TMainFreqLinks links_;
};
