// TAdvForm: the Advanced window, a small black tool window beside the main window with the less
// used settings: the input source (dongle or I/Q file) and the playback transport, the
// calibration panel, the S-meter switch, DC removal, the FM squelch and its level, the CW peak
// selectivity, the averaged spectrum and its offset, the wheel direction, the resampling-ratio
// lock, and the CPU load and final resampling ratio the main window writes.
//
// The logic is elsewhere: the receiver and its run (TReceiver), the playback reader (TWavIO),
// the spectrum window's state and span (TSWState, TSpanModel), the main window's tuning
// (TMainState), the calibration arithmetic (TCalibPanel), the DSP laws (dsp/Controls.h). The
// handlers here do the GUI work and call them. What the window asks of other windows is in
// TAdvLinks as std::functions; an empty one does nothing (or the plain default it names).
//
// Threads: GUI thread only. The input thread never touches this window: the playback clock and
// position are published by the reader (Relaxed values) and applied to WavTime and WTrack by the
// window's own timer (ClockTimer, every ClockPeriodMs).
#pragma once

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/CalibPanel.h"
#include "app/MainState.h"
#include "app/Settings.h"
#include "display/SWF.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "engine/Receiver.h"
#include "recording/WavIO.h"

class QComboBox;
class QLabel;
class QLineEdit;
class TAdButt;
class TAdvanceBar;
class TFreeButton;
class Tgradgauge;
class TFrequencyEntry;

// Texts of the window (shown to the user as they stand).
inline constexpr char AdvCaption[] = "Trevix+ Advanced Settings";
inline constexpr char NotCorrectFormatText[] =
    "That file could not be opened for input. Not of the correct format";
inline constexpr char CentreInvalidText[] =
    "That file could not be opened for input. Center frequency information invalid";
inline constexpr char CentreMissingTitle[] = "Center frequency information missing";
inline constexpr char FileWhileRecordingText[] =
    "An I/Q recording is running. Stop it before playing a file.";
inline constexpr char IQWriteFailedText[] =
    "Writing the I/Q recording failed (is the disk full?). The recording takes no more samples; "
    "stop it to complete the file.";
inline constexpr char WavFileFilter[] = "WAV files (*.wav)";

// The playback clock as WavTime shows it: "Mar 3, 2014 - 14:05:09Z" when the file carries a
// start time ("rcvr" or "auxi" chunk), else the time into the recording, "00:01:23".
std::string WavTimeText(bool hasTime, int year, int month0, int day, int hour, int minute,
                        int second);

// The offset of the tuned frequency from a file's centre by mode: +8000 Hz in AM, ECSS and FM,
// -5000 in LSB, +5000 in USB, +3000 in CW.
int32_t PlaybackTuningOffset(int32_t mode);

// The centre frequency typed for a file without one: a whole decimal number (0 when it is not
// one); accepted within 150000 ... 2100000000 Hz.
int64_t ParseCentreFrequency(const QString& text);
bool CentreFrequencyInRange(int64_t hz);

// The demo recording a newcomer without a dongle is offered: share/trevix-plus/demo.wav one
// folder above the executable's, where the build makes it (<build>/share/trevix-plus, beside
// <build>/app) and the install puts it (<prefix>/share/trevix-plus beside <prefix>/bin). ""
// when it is not there.
std::string DemoRecordingPath();

// What the window works with; all of it outlives the window.
struct TAdvLinks {
    TSDR& SDR;
    TSWState& SW;
    TSpanModel& Span;
    TFCD& FCD;
    TMainState& Main;
    TReceiver& Receiver;
    TSettings& Settings;  // the settings record: IQfileDir and the AdvForm keys
    TWavIO& PlaybackReader;
    TFrequencyEntry* Entry = nullptr;  // the wheel direction; none: WNorm/WRev only look

    // --- what the window asks of the others ---
    // Start and stop the receiver the way the main window's StartStop button does (its caption
    // follows). Empty: TReceiver::Start / Stop.
    std::function<bool()> StartReceiver{};
    std::function<void()> StopReceiver{};
    // Show or hide the main window's StartStop button.
    std::function<void(bool visible)> SetStartStopVisible{};
    // Select zoom 1 in the spectrum window as its Z1 label does. Empty: the span model's.
    std::function<void()> SelectZoom1{};
    // The spectrum window's S-meter dial and averaged trace.
    std::function<void(bool visible)> SetSMeterVisible{};
    std::function<void(bool on)> SetAverageOn{};
    // The main window's menu checks of the wheel direction (0 normal, 1 reversed).
    std::function<void(int32_t dir)> WheelDirChanged{};
    // The main window's digits after a calibration changed the tuned frequency.
    std::function<void()> FrequencyChanged{};
    // The file dialog: the chosen path, or nothing when cancelled. Empty: Qt's file dialog in
    // `folder` with the WAV filter.
    std::function<std::optional<QString>(const QString& folder)> ChooseFile{};
    // The main window's frame, for the placement at the first show. Empty: placed by
    // PlaceBeside only.
    std::function<QRect()> MainFrame{};
    // Where the demo recording is. Empty: DemoRecordingPath.
    std::function<std::string()> DemoRecording{};
    // A warning box with its own caption (the calibration's). Empty: an application-modal
    // QMessageBox.
    std::function<void(const std::string& text, const std::string& caption)> WarningBox{};
    // The rigctl server (gpredict's Doppler control): switch it on or off, true when it runs
    // afterwards as asked; and whether it runs now. None: the switch stays hidden.
    std::function<bool(bool on)> SetRigctlServer{};
    std::function<bool()> RigctlServerOn{};
    // Where the file dialog opens before any file was chosen (IQfileDir empty): the program's
    // recordings folder (TProgram::Folders.Recordings); "": the working directory.
    std::string RecordingsFolder{};
};

class TAdvForm : public QWidget {
    Q_OBJECT
  public:
    static constexpr int DesignWidth = 546;
    static constexpr int DesignHeight = 218;
    static constexpr int ClockPeriodMs = 100;
    static constexpr int TrackMax = 100;

    explicit TAdvForm(const TAdvLinks& links, QWidget* parent = nullptr);
    ~TAdvForm() override;
    TAdvForm(const TAdvForm&) = delete;
    TAdvForm& operator=(const TAdvForm&) = delete;

    // --- controls (the form's fields) ---
    QLabel* Title = nullptr;
    QWidget* InputPanel = nullptr;  // the radio pair's group
    TAdButt* InDongle = nullptr;
    TAdButt* InIQfile = nullptr;
    QWidget* WPanel = nullptr;
    TFreeButton* WStart = nullptr;
    TFreeButton* WPause = nullptr;
    TFreeButton* WBack = nullptr;
    TFreeButton* WStop = nullptr;
    TFreeButton* WLoop = nullptr;
    TAdvanceBar* WTrack = nullptr;
    QLabel* WavName = nullptr;
    QLabel* WavTime = nullptr;
    TAdButt* AvgSpec = nullptr;
    QLabel* LOffs = nullptr;
    QComboBox* Offs = nullptr;
    TAdButt* DCRem = nullptr;
    QLabel* LDCRem = nullptr;
    TAdButt* Squelch = nullptr;
    QLabel* LSquelch = nullptr;
    Tgradgauge* SQLevel = nullptr;
    Tgradgauge* Qfactor = nullptr;
    QLabel* LQfactor = nullptr;
    TAdButt* BSmeter = nullptr;
    QLabel* LSmeter = nullptr;
    QWidget* WheelPanel = nullptr;
    TAdButt* WNorm = nullptr;
    TAdButt* WRev = nullptr;
    QLabel* LWheel = nullptr;
    QLabel* LCPU = nullptr;
    QLabel* LDown = nullptr;
    QLabel* LDownRatio = nullptr;
    TAdButt* Lock = nullptr;
    QLabel* LLock = nullptr;
    TAdButt* BRigctl = nullptr;  // the rigctl server for gpredict, "ON" / "OFF"
    QLabel* LRigctl = nullptr;
    TAdButt* Calib = nullptr;
    QWidget* CalibPanel = nullptr;
    QLabel* LDispFreq = nullptr;
    QLineEdit* DispFreq = nullptr;
    QLabel* LActualFreq = nullptr;
    QLineEdit* ActualFreq = nullptr;
    QLabel* LcorrFac = nullptr;
    QLabel* LPPM = nullptr;
    TFreeButton* Reset = nullptr;
    TFreeButton* Apply = nullptr;
    QTimer ClockTimer;

    // --- window state ---
    bool Dragging = false;
    QPoint DragFrom;  // the last mouse position, screen coordinates
    bool FirstShowDone = false;
    std::string IQfileDir;   // the folder of the last chosen file (settings "IQfileDir")
    bool SMeterOn = true;    // the spectrum window's S-meter dial (settings "ShowSM")
    std::string FileLabel;   // the played file's name without folder
    bool OfferDemo = false;  // first start without a dongle: the dialog offers the demo

    // The calibration logic behind CalibPanel (its CandidateFactor is the window's).
    TCalibPanel Calibration;

    // --- handlers ---
    void FormShow();
    void FormMouseDown(const QPoint& globalPos);
    void FormMouseMove(const QPoint& globalPos, Qt::MouseButtons buttons);
    void FormMouseUp();
    void LockClick();
    void RigctlClick();
    void InIQfileClick();
    void InDongleClick();
    void WStartClick();
    void WPauseClick();
    void WBackClick();
    void WStopClick();
    void WLoopClick();
    void WTrackMouseDown(int x);
    void AvgSpecClick();
    void OffsChange();
    void DCRemClick();
    void SquelchClick();
    void SQLevelMouseDown(int x);
    void SQLevelMouseMove(int x);
    void SQLevelMouseUp();
    void QfactorMouseDown(int x);
    void QfactorMouseMove(int x);
    void QfactorMouseUp();
    void BSmeterClick();
    void WNormClick();
    void WRevClick();
    void CalibClick();
    void ResetClick();
    void ApplyClick();

    // --- what the other windows call ---
    // The mode buttons: for FM the squelch goes on (button down, "ON", level shown), for every
    // other mode off.
    void SwitchSquelch(bool on);
    // 5 pixels right of the main window's frame, at its top.
    void PlaceBeside(const QRect& mainFrame);
    // The main window's status timer: "Trevix+ CPU load = %d%%" and the ratio ("%6.4f").
    void SetCpuLoad(int percent);
    void SetDownRatio(double ratio);
    // The same with the texts as the main window made them.
    void ShowCpuLoad(const std::string& cpu, const std::string& ratio);
    // The main window's Enter key: the tuned frequency into DispFreq (from TSDR, or the plain
    // digits the main window gives).
    void EnterDisplayedFrequency();
    void SetDisplayedFrequencyText(const QString& digits);
    // The start-up refresh: the S-meter switch shows the loaded flag (nothing is toggled).
    void ApplyShowSM(bool show);
    // The menu's wheel direction: WNorm down for 0, WRev for 1.
    void ShowWheelDir(int32_t dir);
    // After a settings load: every control from the record (the squelch level, the Q factor,
    // DC removal, the averaged spectrum and its offset, the wheel direction, the S-meter,
    // IQfileDir) and the calibration labels from CorrFactor. Applies the saved states; toggles
    // nothing.
    void ApplySettings();
    // Before a save: the AdvForm keys, "IQfileDir", "AvgSpecOffsIdx" and "AveragedSpectrum"
    // into the record.
    void CaptureSettings();
    // The GUI timer's body: WavTime and WTrack from the reader, the I/Q write failure once.
    void RefreshPlayback();
    void RefreshRigctl();
    // WavTime from the reader's published clock.
    void RefreshWavTime();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void CreateCalibPanel();
    void ConnectHandlers();
    bool StartRun();
    void StopRun();
    void ShowTransport(bool visible);
    void UpdateLoFrozen();
    void ShowCalibPanel();
    void ShowDCRem();
    void ShowSMeter();
    void SetWheelDir(int32_t dir);
    std::optional<QString> AskFile();
    bool AskCentreFrequency(const QString& fileName, int64_t& hz);

    TAdvLinks links_;
    bool sqDrag_ = false;
    bool qDrag_ = false;
    bool writeFailureShown_ = false;
};
