// TSkewForm: the I/Q balancing window. The user feeds a strong carrier about 30 kHz off the band
// centre and moves the amplitude and phase sliders (raw and fine) until its image on the other
// side of the centre is gone from the spectrum. The sliders write TSDR's Skew and Qmult at once,
// so the block chain corrects every block with them while the user watches.
//
// The arithmetic (slider positions to and from the values, the label texts) is in
// dsp/IQBalance.h; this class does the GUI work.
//
// Life: made at program start and kept; the main window's menu item shows it (ChanSkewClick, not
// modal). Showing it mutes the audio (the image is judged by eye, and moving the sliders makes
// the audio jump) and remembers Skew and Qmult; OK keeps the values, every other way of closing
// (Cancel, Esc, the window manager's close) restores them. Whatever way it closes or is hidden,
// or when it is destroyed while shown (program exit), the mute flag gets back the value it had
// before the window was shown.
//
// Placing the sliders from the values (at show, after Reset to 0, and a raw slider resetting its
// fine one) blocks their change events, so placing never writes Skew or Qmult back (a value
// between the sliders' steps stays exactly as it was until the user moves a slider) and no
// event is left pending to swallow the user's first move.
//
// GUI thread only. Skew, Qmult and Muted are read by the input thread once per block.
#pragma once

#include <QDialog>
#include <QString>

#include "dsp/Sdr.h"
#include "platform/Shared.h"

class QLabel;
class QPlainTextEdit;
class TFreeButton;
class TNakedSlider;

// What the window works with; all of it outlives the window.
struct TSkewLinks {
    TSDR& SDR;             // Skew and Qmult
    Relaxed<bool>& Muted;  // the output stage's mute flag (the spectrum window's state)
};

class TSkewForm : public QDialog {
    Q_OBJECT
  public:
    static constexpr int ClientWidth = 640;
    static constexpr int ClientHeight = 322;
    static constexpr int Left = 200;      // screen x of the window
    static constexpr int BottomGap = 35;  // pixels between the window and the screen's bottom
    static constexpr int CaptionSpaces = 63;
    static constexpr const char* CaptionText = "Trevix+ I/Q balancing panel";
    static QString Caption();   // CaptionText after CaptionSpaces spaces
    static QString MemoText();  // the 13 lines of Memo1

    explicit TSkewForm(const TSkewLinks& links, QWidget* parent = nullptr);
    // Gives back the mute flag when destroyed while shown.
    ~TSkewForm() override;
    TSkewForm(const TSkewForm&) = delete;
    TSkewForm& operator=(const TSkewForm&) = delete;

    // The main window's menu item "Channel Skew Calibration...": shows the window at its place,
    // or brings it to the front when it is shown already (the values remembered at the first
    // show stay the ones Cancel restores).
    void ChanSkewClick();

    // --- controls (the form's fields) ---
    QLabel* LPhaseTitle = nullptr;  // "Phase"
    QLabel* LPhaseRaw = nullptr;    // "Raw"
    QLabel* LPhaseFine = nullptr;   // "Fine"
    TNakedSlider* PhaseSlider = nullptr;
    TNakedSlider* FinePhase = nullptr;
    QLabel* LPhase = nullptr;      // the phase angle
    QLabel* LAmplTitle = nullptr;  // "Amplitude"
    QLabel* LLevEqRaw = nullptr;   // "Raw"
    QLabel* LLevEqFine = nullptr;  // "Fine"
    TNakedSlider* LevEq = nullptr;
    TNakedSlider* LevEqFine = nullptr;
    QLabel* LAmpl = nullptr;  // the amplitude factor
    TFreeButton* OkButt = nullptr;
    TFreeButton* ResetToZero = nullptr;
    TFreeButton* CancButt = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // --- handlers ---
    void FormShow();
    void PhaseSliderChange();
    void FinePhaseChange();
    void LevEqChange();
    void LevEqFineChange();
    void ResetToZeroClick();
    void OkButtClick();
    void CancButtClick();
    // A key typed into Memo1: true when it is discarded (every key that types text; Esc and the
    // navigation keys go on to the window).
    bool Memo1KeyPress(const QString& text);

    // Skew and Qmult as they were when the window was shown (what Cancel restores).
    float SavedSkew() const { return savedSkew_; }
    float SavedQmult() const { return savedQmult_; }

    // Puts the window at its place: left 200, BottomGap pixels above the bottom of the screen.
    void PlaceWindow();

  public slots:
    // Esc and the window manager's close come here as well: Cancel.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void ConnectHandlers();
    // The four sliders at `values`' positions, their change events blocked.
    void PlaceSliders(float skew, float qmult);
    void ShowPhase();
    void ShowAmplitude();
    void RestoreMute();

    TSkewLinks links_;
    TSDR& sdr_;
    float savedSkew_ = 0.0f;
    float savedQmult_ = 1.0f;
    bool mutedBefore_ = false;
    bool muting_ = false;   // the window has muted the audio and not given the flag back yet
    bool showing_ = false;  // FormShow has run for this showing
};
