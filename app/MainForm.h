// TMainForm: the main window, "TrevixPlus", 726 x 218 client pixels, black, fixed size.
//
// Its own controls: the two dongle status lines Msg1 / Msg2, LPLLfreq, the time of day TOD, the
// filter and gain labels, the block diagram HW with the hover areas LNA, MIXER and IFamp over
// its stages and what they show (LNApanel, MIXpanel, the IF gain slider IFGain), the command
// panel CMDpanel (StartStop, ShowSpectrum, Advanced, Settings), Roll, the settings menu
// SettingsPopUp and the one-second HourTimer (clock and CPU load). The frequency digits, the mode
// buttons and the audio controls are placed on the window by their own classes
// (app/MainFreqControls, app/MainModeControls), which the program wires through Links.
//
// Life: constructed with the program-life objects (TMainFormLinks); the first show runs
// FormShow (dongle detection, the main settings file, the dongle programmed, every control
// refreshed, the spectrum window shown, the sound devices found, HourTimer on). Closing saves
// the settings, stops a running receiver directly, finishes the recordings, closes the other
// windows and the dongle link and asks the program to quit; the objects themselves are deleted
// by the program after its event loop has ended. A second close only beeps.
//
// GUI thread only.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/CpuLoad.h"
#include "app/MainState.h"
#include "app/Settings.h"

class QLabel;
class QMenu;
class QAction;
class QActionGroup;
class QRadioButton;
class TAdBeverButton;
class TAdButt;
class TMultiSlider;
class TThreadedTimer;
class TTimerClock;
class TSW;
class TFrequencyEntry;
class TReceiver;
class TRecordControl;
class TRecorderFiles;
class TMainFreqControls;
class TMainModeControls;
class QTimer;
class TWavIO;
class TWaveAudio;

// What the window works with; all of it outlives the window.
struct TMainFormLinks {
    TSDR& SDR;
    TSWState& SW;
    TFCD& FCD;
    TMainState& Main;
    TSpanModel& Span;
    TSettingsStore& Settings;
    TFrequencyEntry& Entry;
    TReceiver& Receiver;
    TRecorderFiles* Files = nullptr;  // finishing the recordings at close
    TWavIO* MP3Writer = nullptr;
    TCpuTimes* CpuTimes = nullptr;     // none: no CPU load shown
    TTimerClock* HourClock = nullptr;  // none: the steady clock
};

// What the window asks of the windows and features that others build; empty entries do nothing
// (a menu item whose entry is empty is disabled).
struct TMainWindowHooks {
    TSW* Spectrum = nullptr;            // the spectrum window
    QWidget* AdvancedWindow = nullptr;  // the Advanced window
    // Menu items.
    std::function<void()> SelCardClick;   // "Select Output Sound Card..."
    std::function<void()> ChanSkewClick;  // "Channel Skew Calibration..."
    std::function<void()> AboutClick;     // "About Trevix+ ..."
    // The output card window, modal, when the saved card is not there (FindSoundDevices).
    std::function<void()> SelectOutputCard;
    // The advanced window's part of the refresh and of the settings.
    std::function<void(bool showSM)> ApplyShowSM;  // S-meter button, without toggling it
    // The Squelch button: on = down with "ON" and SQLevel shown (FM); off = up, "OFF", hidden.
    std::function<void(bool on)> SwitchSquelch;
    // Enter on the main window: the tuned frequency as plain digits for the calibration panel.
    std::function<void(const QString&)> SetCalibrationFrequency;
    // The wheel direction changed: the advanced window's WNorm / WRev.
    std::function<void(int32_t wheelDir)> WheelDirChanged;
    std::function<void(const TSettings&)> ApplyAdvancedSettings;  // after a load
    std::function<void(TSettings&)> CaptureAdvancedSettings;      // before a save
    std::function<void(const std::string& cpu, const std::string& ratio)> ShowCpuLoad;
    // FormShow, right after the main settings file has been read (the demo's first start).
    std::function<void()> AfterStartLoad;
    // The ZAP button's look around ZAPClick ("z"); empty: ZAPClick alone.
    std::function<void()> Zap;
    // The closing sequence's first step: the keyboard filter, the tracker links, anything
    // else that could call into the program after the close.
    std::function<void()> Disconnect;
    std::function<void()> CloseTracking;  // the tracking panel's Close
    // After the close: end the event loop (the program); empty in tests that watch it.
    std::function<void()> Quit;
    std::function<void()> Beep;  // the second close; empty: QApplication::beep
};

class TMainForm : public QWidget {
    Q_OBJECT
  public:
    static constexpr int ClientWidth = 726;
    static constexpr int ClientHeight = 218;
    static constexpr int RolledHeight = 50;
    static constexpr const char* Caption = "TrevixPlus";
    static constexpr int MenuOffsetX = 470;  // the settings menu opens here on the window
    static constexpr int MenuOffsetY = 47;

    explicit TMainForm(const TMainFormLinks& links, QWidget* parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    TMainWindowHooks Hooks;

    // --- controls (the form's fields) ---
    QLabel* Msg1 = nullptr;
    QLabel* Msg2 = nullptr;
    QLabel* LPLLfreq = nullptr;
    QLabel* TOD = nullptr;
    QLabel* LRFfilter = nullptr;
    QLabel* LIFfilter = nullptr;
    QLabel* LRFgain = nullptr;
    QLabel* LMIXgain = nullptr;
    QLabel* LIFgain = nullptr;
    QLabel* HW = nullptr;    // the block diagram
    QWidget* LNA = nullptr;  // hover areas over HW's stages
    QWidget* MIXER = nullptr;
    QWidget* IFamp = nullptr;
    QWidget* LNApanel = nullptr;
    QRadioButton* LNAON = nullptr;
    QRadioButton* LNAOFF = nullptr;
    QWidget* MIXpanel = nullptr;
    QRadioButton* MIXON = nullptr;
    QRadioButton* MIXOFF = nullptr;
    TMultiSlider* IFGain = nullptr;
    QWidget* CMDpanel = nullptr;
    TAdBeverButton* StartStop = nullptr;
    TAdButt* ShowSpectrum = nullptr;
    TAdButt* Advanced = nullptr;
    TAdButt* Settings = nullptr;
    TAdButt* Roll = nullptr;
    TAdBeverButton* BOrbitron = nullptr;  // created hidden; nothing shows them
    TAdBeverButton* BWxTrack = nullptr;
    QMenu* SettingsPopUp = nullptr;
    QAction* SelCardPup = nullptr;
    QAction* SaveSett = nullptr;
    QAction* ReloadSett = nullptr;
    QAction* ResetSettings = nullptr;
    QAction* ChanSkew = nullptr;
    QAction* CWPitch = nullptr;
    QAction* WheelNormal = nullptr;
    QAction* WheelReversed = nullptr;
    QAction* WStep = nullptr;
    QAction* DeEmph = nullptr;
    QAction* AlignTokHz = nullptr;
    QAction* About = nullptr;
    TThreadedTimer* HourTimer = nullptr;
    // The digits, direct entry, keys and wheel; the mode and audio controls (both on this form).
    std::unique_ptr<TMainFreqControls> FreqControls;
    std::unique_ptr<TMainModeControls> ModeControls;
    // The idle-time redraw of the digits and labels (ApplicationIdle), every IdleIntervalMs.
    QTimer* IdleTimer = nullptr;
    static constexpr int IdleIntervalMs = 20;
    // The dialogs of the settings menu, while open (non-native, so they work everywhere).
    QPointer<QFileDialog> SaveSettingsDialog;
    QPointer<QFileDialog> LoadSettingsDialog;
    QPointer<QMessageBox> ResetConfirmBox;

    // --- state ---
    bool Rolled = false;
    bool MenuOpen = false;
    bool Shown = false;            // FormShow has run
    bool Closed = false;           // FormClose has run
    Relaxed<bool> Closing{false};  // timers and the idle work do nothing more
    QRect RolledFrom;              // left, top and height before rolling down (frame geometry)

    // --- handlers and operations ---
    void FormShow();
    void DetectDongle();
    void RefreshDongleState();
    void RefreshAllControls();
    void HourTimerTimer();
    void LNAMouseEnter();
    void MIXERMouseEnter();
    void IFampMouseEnter();
    void LNApanelMouseLeave();
    void MIXpanelMouseLeave();
    void FormMouseEnter();
    void LNAONClick();
    void LNAOFFClick();
    void MIXONClick();
    void MIXOFFClick();
    void IFGainChange();
    void StartStopMouseDown();
    void StartStopMouseUp();
    void StartStopClick();
    void ShowSpectrumClick();
    void AdvancedClick();
    void SettingsClick();
    void RollClick();
    void AboutClick();
    void SaveSettClick();
    void ReloadSettClick();
    void ResetSettingsClick();
    void DeEmphClick();
    void AlignTokHzClick();
    void WheelNormalClick();
    void WheelReversedClick();

    // The settings file (Settings.h has the rules): the record is read or written, and handed
    // to or taken from every owner.
    void LoadSettings(const std::string& name);
    bool SaveSettings(const std::string& name);
    void ReloadLastSettings();
    // The refresh after a reload (reset: RefreshDongleState before RefreshAllControls).
    void AfterLoadRefresh(bool reset = false);

    // The StartStop button's caption and colour from the receiver (after every start and stop,
    // also those the run itself asks for).
    void RefreshStartStopLook();
    // The captions that follow the wheel step: WStep, the spectrum window's Info line.
    void RefreshWheelStepCaptions();
    // The gain and filter labels and the radio buttons from TFCD (View.DongleStateChanged).
    void ShowDongleState();

    // The closing sequence (closeEvent runs it; FatalError's box ends in it).
    void FormCloseQuery();
    void FormClose();

    // The top of the screen's work area minus the window: where the window sits.
    QPoint HomePosition(int frameHeight) const;
    static QString MessageBoxCaption();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void CreateMenu();
    void CreatePanels();
    void ConnectHandlers();
    void SetLNAGainLabel(bool high);
    void DisarmHoverAreas();
    void SetMIXGainLabel(bool high);
    void SetDongleFrequencyChecked();
    void FindSoundDevices();
    void FinishRecordings();
    void StopReceiver();
    double CurrentRatio() const;
    void SetAvgSpecOffset(float db);
    static uint32_t StartButtonColour();
    void PlaceAtHome();
    QLabel* MakeLabel(const QString& text, const QRect& geometry, int pixelSize, bool verdana,
                      Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

    TMainFormLinks links_;
    TCpuLoad cpuLoad_;
    bool overBackground_ = false;
    bool placed_ = false;
    double lastRatio_ = 0.0;
};

// The two status lines from the dongle's query text: the text is cut at the character before
// "Brd" (Msg1 what lies before the cut, Msg2 "Brd" and what follows). A text without "Brd", or
// with "Brd" at its start, is shown whole in Msg1 (the error texts of the query).
void SplitDongleStatus(const std::string& text, std::string& msg1, std::string& msg2);

inline constexpr char DefaultStatusText[] = "  Dongle not found !";
inline constexpr char PlaybackAllowedText[] = "  I/Q playback allowed";
inline constexpr char DongleNotFoundWarning[] =
    "Funcube+ Dongle not found... I/Q playback only allowed";
// FindSoundDevices found no usable device lists (an empty list, a name that cannot be read).
inline constexpr char SoundDevicesMissingWarning[] =
    "No sound devices were found (an input or an output device list is empty or unreadable). "
    "The receiver cannot start until the devices are present.";
