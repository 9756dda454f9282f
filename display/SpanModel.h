// The logic half of the spectrum window TSW beyond the display state it shares with the engine
// (TSWState): the displayed span and the I/Q band around the dongle frequency, the zoom
// handlers, the dB scale and its grid, the per-mode passband with its slider and its text, and
// the mouse handlers of the plot (WF1), the frequency scale (FF1Scale) and the window, in plot
// coordinates. No widget: the window holds one of these, forwards its events here and does the
// drawing, colours, captions and focus itself.
//
// Frequencies are Hz: whole Hz (int32) for the dongle and the span edges, double for the tuned
// frequency and the passband edges. Span arithmetic saturates at the int32 range, so a dongle
// frequency anywhere in 0 ... 2^31 - 1 cannot overflow an edge.
//
// Threads: everything runs on the GUI thread except UpdatePassbandValues, which the input
// thread reaches through TSWState::UpdatePassbandDisplay whenever the tuned offset changes. It
// only asks the GUI thread for the update (TakePassbandViewDirty); no widget and no passband
// value is written off the GUI thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/SWF.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"

// The main window as the spectrum window sees it: the tuning fields its handlers set and the
// tuning contract. The main window's logic (TMainState) implements it. GUI thread only.
class TTuningHost {
  public:
    // The tuned frequency before the latest change. A handler sets it to the new value instead
    // when the passband marks must not travel with the change (a click, a scale-drag step).
    double PrevTunedFreq = 0.0;
    bool ForceRecentre = false;         // the next TuningChanged recentres the dongle
    bool DongleReadbackPending = true;  // the next RefreshDongleState reads the dongle back
    bool PllDisplayDirty = false;       // redraw the PLL label at the next idle moment
    bool PlaybackOnly = false;          // no dongle was found at start-up

    // Follows up a change of the tuned frequency (stored in TSDR::TunedFreq first).
    virtual void TuningChanged() = 0;
    // Places the dongle: at exactly hz, or (hz = 0) where the mode puts it for the tuned
    // frequency; then updates the span and programs the dongle.
    virtual void RetuneDongle(int32_t hz) = 0;
    // Programs the dongle with hz (corrected Hz). When it refuses while a dongle is in use, the
    // program ends through FatalError with failureText. The dongle's result.
    virtual bool SetDongleFrequencyOrQuit(int32_t hz, const char* failureText) = 0;

  protected:
    ~TTuningHost() = default;
};

enum class TMouseButton { Left, Right, Middle };

// The window cursor over the plot, from the pointer position (TrackPointer).
enum class TPlotCursor { Default, Cross, Drag };

// One line of the dB grid: plot row, the level, its label ("%d", or "  0" at 0 dB) and whether
// the unit "dB" follows (only at 0 dB).
struct TGridLine {
    int32_t Y = 0;
    int32_t LevelDb = 0;
    std::string Label;
    bool ShowUnit = false;
};

class TSpanModel : public TPassbandModel {
  public:
    static constexpr int32_t HalfBand = 96000;           // half the 192 kHz I/Q band, Hz
    static constexpr int32_t VisibleBins = 2048;         // FFT bins across the plot at every zoom
    static constexpr double MinThumbDistance = 0.0005;   // of the PassBand slider's width
    static constexpr int32_t MinSymmetricHalfWidth = 5;  // Hz each side in the symmetric modes
    static constexpr int32_t AlignWindowHz = 400;        // a click this close to a kHz snaps to it

    // All four outlive this object. Attaches itself to sw, so the input thread's passband
    // updates come here from now on; the destructor detaches it.
    TSpanModel(TSWState& sw, TSDR& sdr, TFCD& fcd, TTuningHost& main);
    ~TSpanModel();
    TSpanModel(const TSpanModel&) = delete;
    TSpanModel& operator=(const TSpanModel&) = delete;

    TSWState& State() { return sw_; }

    // What the window does for the logic, set once by the window. GUI thread only; empty
    // entries do nothing.
    struct TView {
        std::function<void()> ScaleChanged;     // UpdateScale: new scale ends; repaint at once
        std::function<void()> Repaint;          // RequestRepaint: invalidate the window
        std::function<void()> PassbandChanged;  // thumbs, LoHiDisplay text and position
        std::function<void()> FocusMainWindow;  // give the keyboard focus to the main window
    };
    TView View;

    // --- span -----------------------------------------------------------------------------
    // ViewLeftFreq + x * HzPerPixel.
    double PixelToFrequency(int x) const;
    // The span bounds from a new dongle frequency: the band dongle -/+ 96000, the view dongle
    // -/+ HalfSpan and FirstBin.
    void SetSpanAround(int32_t dongleHz);
    // BandLeftFreq and BandRightFreq = dongle -/+ 96000.
    void SetBandAround(int32_t dongleHz);
    // The FFT bin at the left plot edge for a view starting at viewLeftHz around dongleHz:
    // (viewLeft - dongle) / HzPerBin rounded to the nearest bin (-1024 for a view centred on
    // the dongle), held within the band (-FFTSize / 2 ... FFTSize / 2 - 2048), so the display
    // never reads outside its FFT.
    int32_t FirstBinFor(int32_t viewLeftHz, int32_t dongleHz) const;
    // Scale ends in kHz, TunedPixel, UpdatePassbandDisplay, then View.ScaleChanged. After every
    // zoom, tuning and scale change.
    void UpdateScale();
    // The plot control WF1 has a new size (the logic of FormCanResize after the new waterfall
    // image): HzPerPixel, TunedPixel, UpdatePassbandDisplay. Sizes below 1 count as 1.
    void PlotResized(int width, int height);

    // --- zoom -----------------------------------------------------------------------------
    static bool IsZoomFactor(int n) { return n == 1 || n == 2 || n == 4 || n == 8 || n == 16; }
    // ZoomLO slot of a zoom factor (1, 2, 4, 8, 16 -> 0 ... 4); -1 for anything else.
    static int ZoomSlot(int n);
    // The zoom handlers Z1Click ... Z16Click for factor n (label colours are the window's).
    // Any n other than 1, 2, 4, 8 or 16 (a bad stored ZoomFac) behaves as 1.
    void ZoomClick(int n);
    void Z1Click() { ZoomClick(1); }
    void Z2Click() { ZoomClick(2); }
    void Z4Click() { ZoomClick(4); }
    void Z8Click() { ZoomClick(8); }
    void Z16Click() { ZoomClick(16); }

    // --- dB scale -------------------------------------------------------------------------
    // The dB scale from the Gain / Level thumbs (TSWState::GainPosCenter, LevelPosCenter), then
    // a repaint. The span stays at least 1 dB.
    void GainChange();
    void LevelChange();
    // The grid step of DrawLevelGrid from the height d of 10 dB in pixels
    // (LevelToY(-160) - LevelToY(-150)): 1 dB if d >= 90, 2 if d >= 50, 5 if d >= 22, else 10.
    static int GridStepFor(int tenDbPixels);
    int GridStepDb() const;
    // The grid lines of DrawLevelGrid: -160 dB, then every GridStepDb() up to 0 dB.
    std::vector<TGridLine> LevelGrid() const;

    // --- passband -------------------------------------------------------------------------
    // Absolute edges from the tuned frequency and the mode's edge offsets, hand-over of PassLow
    // and PassHigh and the mode's redesign flag, thumb positions, occupied range, PassbandRect,
    // PeakLevel reset in ECSS and CW, LoHiDisplay position; then View.PassbandChanged. GUI
    // thread: after every change of mode, tuned frequency, span, size or passband.
    void UpdatePassbandDisplay();
    // A change of mode: the new mode's edges, PassLow / PassHigh and its redesign flag are
    // written first and Mode last, so the input thread, which reads the mode at a block's start
    // and the edges after the mode's redesign flag, never pairs the new mode with the old
    // mode's edges. Then View.PassbandChanged. A mode outside 1 ... 7 is ignored. GUI thread.
    void SwitchMode(int32_t mode);
    // The input thread's call when the tuned offset changed: it sets the mode's redesign flag
    // and asks the GUI thread, through TakePassbandViewDirty, to run UpdatePassbandDisplay.
    // It writes none of the passband values: each has one writer, the GUI thread, so a thumb
    // drag is never overwritten by values the input thread computed from older edges.
    void UpdatePassbandValues() override;
    // True once after the input thread asked for a passband update; the window's timer then
    // runs UpdatePassbandDisplay. GUI thread.
    bool TakePassbandViewDirty();
    // PassBand OnChange with the slider's thumb positions (0 ... 1 of its width). The resulting
    // positions are in PassbandLoPos / PassbandHiPos for the window to write back. In USB the
    // band stays within tuned <= low < high <= tuned + MaxPassbandOffset (LSB mirrored), with
    // the thumbs' minimum distance (at least 1 Hz) between the edges; when both thumbs moved
    // (the whole passband dragged) its width is kept, up to MaxPassbandOffset, and the band
    // stops at the limit instead of folding over the tuned frequency or collapsing.
    void PassBandChange(double posLeft, double posRight);
    // The text of LoHiDisplay for the current mode ("PB Width %d Hz", "LoCut %d Hz, HiCut %d
    // Hz"); empty for a mode number outside 1 ... 7. GUI thread.
    std::string LoHiDisplayText() const;

    // --- mouse ----------------------------------------------------------------------------
    // The pointer part of the window timer's tick: MouseInPlot, MouseInPassband (the pointer
    // within PassbandRect, edges included), MouseX (-1 = no cursor line; the plot x when the
    // pointer is in the plot but not over the passband). x, y relative to WF1.
    TPlotCursor TrackPointer(bool inPlot, int x, int y);
    void WF1MouseDown(TMouseButton button, int x);
    void WF1MouseMove(int x);
    void WF1MouseUp();
    void FF1ScaleMouseDown(TMouseButton button, int x);
    void FF1ScaleMouseMove(int x);
    void FF1ScaleMouseUp();
    void FormMouseUp();

    // --- span state -----------------------------------------------------------------------
    // (ZoomFactor, FFTSize, DbReference, HalfSpan, ViewLeftFreq, HzPerPixel, FirstBin,
    // TunedPixel are in TSWState.)
    int32_t ViewRightFreq = 0;
    int32_t BandLeftFreq = 0;
    int32_t BandRightFreq = 0;
    double HzPerBin = 93.75;  // 192000 / FFTSize
    bool ZoomingIn = false;
    double ScaleStartKHz = 0.0;  // FF1Scale ends
    double ScaleStopKHz = 0.0;

    // --- passband state -------------------------------------------------------------------
    // Edge offsets from the tuned frequency by mode number 1 ... 7 (index 0 unused); their
    // meaning by mode is in UpdatePassbandDisplay. Written by the GUI, read by both threads.
    std::array<Relaxed<int32_t>, 8> ModeLoEdge{};
    std::array<Relaxed<int32_t>, 8> ModeHiEdge{};
    Relaxed<double> PassbandLoFreq{0.0};  // absolute edges, Hz
    Relaxed<double> PassbandHiFreq{0.0};
    Relaxed<double> PassbandLoPos{0.0};  // edges as fractions of the plot width
    Relaxed<double> PassbandHiPos{0.0};
    Relaxed<int32_t> OccupiedLowFreq{0};  // passband and tuned frequency together
    Relaxed<int32_t> OccupiedHighFreq{0};
    Relaxed<int32_t> LoHiDisplayLeft{0};  // x of the LoHiDisplay label
    int32_t MaxPassbandOffset = 12000;    // no edge lies farther from the tuned frequency
    bool AlignTokHz = true;               // clicks snap to the nearest kHz (not in CW)

    // --- mouse state ----------------------------------------------------------------------
    int32_t DragX = 0;
    bool ScaleDragLeft = false;
    bool ScaleDragRight = false;
    bool PassbandDrag = false;
    // A right-button scale drag moves the view and asks for the dongle at PendingPLLfreq, sent
    // at release; PLLfreq (what the chain shifts by) changes only once the dongle took it.
    bool RetunePending = false;
    int32_t PendingPLLfreq = 0;
    bool StepUp = false;  // direction of the last drag step: up when positive
    int32_t MouseX = -1;
    bool MouseInPlot = false;
    bool MouseInPassband = false;

  private:
    // The edges, positions, occupied range, rectangle and peak reset shared by both paths;
    // the mode's hand-over values in passLow / passHigh. False for a mode outside 1 ... 7.
    bool ComputePassband(int32_t mode, int32_t& passLow, int32_t& passHigh);

    TSWState& sw_;
    TSDR& sdr_;
    TFCD& fcd_;
    TTuningHost& main_;
    std::atomic<bool> passbandViewDirty_{false};
};
