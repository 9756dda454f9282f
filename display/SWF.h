// The logic half of the spectrum-and-waterfall window TSW: the state that the window owns and
// that the engine's threads share, without any widget. The window class holds one of these.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "display/PinnedBlock.h"
#include "display/RunFlags.h"
#include "display/SampleWindow.h"
#include "display/WaterfallImage.h"
#include "dsp/Sdr.h"
#include "platform/Shared.h"
#include "platform/Sync.h"

// A point of a trace in plot pixels.
struct TPoint {
    int32_t X = 0, Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A rectangle in plot pixels. For the passband it holds inclusive columns (Left ... Right are
// both inside the passband); for the plot it is (0, 0, width, height), Right and Bottom one past
// the last pixel.
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

// A rectangle that one thread writes and another reads without a lock: each edge is a relaxed
// value, so a reader may see a change half applied for one frame and the next frame is right.
struct TSharedRect {
    Relaxed<int32_t> Left{0}, Top{0}, Right{0}, Bottom{0};
    void Set(const TRect& r) {
        Left = r.Left;
        Top = r.Top;
        Right = r.Right;
        Bottom = r.Bottom;
    }
    TRect Get() const { return TRect{Left, Top, Right, Bottom}; }
};

// The dB-to-y mapping of one frame: the dB scale and plot height read once, then applied to
// every point. y = integer part of ((level - TopDb) x height / (BaseDb - TopDb) + 0.5); the span
// TopDb - BaseDb counts as at least 1 dB.
struct TLevelScale {
    double Top = 0.0;
    double Span = 160.0;
    double Height = 0.0;
    int ToY(double levelDb) const { return TruncToInt32((levelDb - Top) * Height / -Span + 0.5); }
};

// The display thread's arrays that outlive a run (the thread object lives for one run only).
// Touched by the display thread alone, one run after the other, except the trace area, which
// holds TSWState's Trace and AvgTrace.
//
// All of them lie in one block, on one huge page where the system gives one (TPinnedBlock):
// every frame reads and writes all the averages and the per-pixel arrays after a wait, and on
// small pages the page walks were a good part of that time.
struct TSpectrumMemory {
    static constexpr int Bins = 32768;     // the largest display FFT
    static constexpr int Columns = 32768;  // the widest plot served (TSWState::TraceCapacity)
    // Allocates the arrays, all zero; they stay null (and the spans empty) when there is no
    // memory for them.
    TSpectrumMemory();
    TPinnedBlock Block;
    // Per-bin averages of linear magnitudes: short (AvgFrames) and long (128 frames), Bins
    // each. Never reset, not even when the zoom changes.
    float* BinAverage = nullptr;
    float* LongAverage = nullptr;
    // Per pixel of the plot, Columns each, of which the plot width are used: the level of the
    // current frame in dB + 160 (0 ... 160), the bin before FirstBin is added, the scratch the
    // noise floor is selected in, the new waterfall line, and the three values of each column
    // (short average, frame, long average) on their way to dB (3 x Columns: the plot width's
    // worth of each, one after the other).
    std::span<float> PixelLevel;
    std::span<int32_t> PixelBin;
    std::span<float> SortedLevels;
    std::span<uint8_t> WaterfallLine;
    std::span<float> ColumnValues;
    // 2 x Columns trace points for TSWState::Trace and AvgTrace.
    TPoint* TraceArea = nullptr;
    // What PixelBin was built for; 0 = never built.
    int PixelBinWidth = 0;
    int PixelBinFFTSize = 0;
};

// The window's passband model (TSpanModel, display/SpanModel.h), told of a new tuned offset by
// the input thread: it sets the redesign flag and asks the GUI thread for the update, writing
// no passband value and touching no widget.
class TPassbandModel {
  public:
    virtual void UpdatePassbandValues() = 0;

  protected:
    ~TPassbandModel() = default;
};

class TSWState : public TRunFlags {
  public:
    explicit TSWState(TSDR& sdr);
    TSWState(const TSWState&) = delete;
    TSWState& operator=(const TSWState&) = delete;

    // Plot y of a level in dB: TopDb maps to row 0, BaseDb to the plot height (PlotRect's
    // bottom), rounded as the integer part of (y + 0.5). The span TopDb - BaseDb counts as at
    // least 1 dB, so a Gain thumb at its top end never divides by zero. Any thread.
    int LevelToY(double levelDb) const { return LevelScale().ToY(levelDb); }
    TLevelScale LevelScale() const;

    // The dB scale from the Gain and Level thumbs (the logic of GainChange and LevelChange):
    // DbSpan = integer part of (160 - 160 x GainPosCenter), at least 1, and TopDb = BaseDb +
    // DbSpan; BaseDb = integer part of (160 x LevelPosCenter - 160), TopDb = BaseDb + DbSpan.
    void ApplyGain();
    void ApplyLevel();

    // The painter's snapshot of the traces: copies the TraceWidth valid points of Trace and
    // AvgTrace under TraceLock (the vectors are resized to that count) and returns the count.
    int CopyTraces(std::vector<TPoint>& trace, std::vector<TPoint>& avgTrace);

    // Replaces WaterfallBitmap by a new width x height image filled with the brush colour
    // (0, 0, 48), under WaterfallLock: a resize starts a new, empty waterfall.
    void CreateWaterfallBitmap(int width, int height);

    // Asks the demodulator of the current mode to redesign its filter and the window (its
    // model) to recompute the passband edges for the new tuned frequency on the GUI thread.
    // Called by the input thread when the tuned offset changes (the window itself calls its
    // model's UpdatePassbandDisplay). Without an attached model it only sets the flag.
    void UpdatePassbandDisplay();
    // Attaches the window's passband model (nullptr detaches it). Before any run starts.
    void AttachPassbandModel(TPassbandModel* model) { passbandModel_ = model; }

    // --- rates, fixed when the window is created ---
    const int InputRate = 192000;
    const int AudioRate = 24000;

    // --- run flags shared with the engine: TRunFlags (display/RunFlags.h) ---
    float LastShiftOffset = 0.0f;  // last tuned offset announced to the display (input thread)

    // --- synchronisation ---
    // (DataReadyEvent and InputStopEvent are TRunFlags')
    TEvent DisplayStopEvent;
    TCriticalSection SampleWindowLock;  // input thread <-> display thread: SampleWindow
    TCriticalSection TraceLock;         // display thread <-> zoom handlers: traces
    TCriticalSection WaterfallLock;     // display thread <-> bitmap re-creation: waterfall

    // --- display geometry read by the input thread ---
    Relaxed<int32_t> ZoomFactor{1};
    Relaxed<int32_t> FFTSize{2048};
    Relaxed<int32_t> SegmentCount{2};
    Relaxed<int32_t> HalfSpan{96000};
    Relaxed<int32_t> ViewLeftFreq{144284000};
    Relaxed<double> HzPerPixel{187.5};  // 2 HalfSpan / plot width (1024 until the plot is laid out)
    Relaxed<int32_t> TunedPixel{0};
    Relaxed<float> ShiftOffset{0.0f};  // tuned frequency - dongle frequency, Hz

    // Per-mode redesign flags: set by whoever changes a mode's passband, the CW pitch or the FM
    // de-emphasis; cleared by the demodulator after its redesign. All set at creation.
    TModeFlags PassbandChanged;

    // The latest conditioned input samples for the display FFT (guarded by SampleWindowLock).
    TSampleWindow SampleWindow;

    // --- display state of the spectrum window and the display thread ---
    // Written by the zoom handlers under TraceLock; the display thread reads them under it.
    Relaxed<float> DbReference{1024.0f};  // bin magnitude that reads 0 dB = FFTSize / 2
    Relaxed<int32_t> FirstBin{-1024};     // bin at the left plot edge; negative: from the top
    Relaxed<int32_t> AvgFrames{8};        // length of the short average behind the live trace
    // dB at the top and bottom edge of the plot, and the span between them (Gain).
    Relaxed<int32_t> TopDb{0};
    Relaxed<int32_t> BaseDb{-160};
    Relaxed<int32_t> DbSpan{160};
    // Size of the plot control WF1 (kept by the window on every resize; the display thread
    // takes its width as the plot width), and the plot rectangle (0, 0, width, height) of the
    // last paint, whose bottom is the height LevelToY scales to.
    Relaxed<int32_t> WF1Width{835};
    Relaxed<int32_t> WF1Height{351};
    TSharedRect PlotRect;
    TSharedRect PassbandRect;  // plot columns Left ... Right of the receiver passband

    // Positions of the display sliders: the centre thumbs (0 ... 1) of Gain, Level, Contrast
    // and Brightness, and the waterfall speed WF1Speed (0 ... WF1SpeedMax, faster to the
    // right). Start-up values are the settings file's defaults.
    Relaxed<double> GainPosCenter{0.19789474};
    Relaxed<double> LevelPosCenter{0.21263158};
    Relaxed<double> ContrastPosCenter{0.356};
    Relaxed<double> BrightnessPosCenter{0.358};
    static constexpr int WF1SpeedMax = 100;
    Relaxed<int32_t> WF1SpeedPosition{69};

    // Traces in plot pixels, written by the display thread under TraceLock: Trace (short
    // average) and AvgTrace (long average) hold TraceWidth valid points; the points beyond were
    // set to (i, 9999), far below the plot, at the last change of width or FFT size.
    // Both lie in SpectrumMemory's block (empty when it could not be had).
    static constexpr int TraceCapacity = TSpectrumMemory::Columns;
    std::span<TPoint> Trace;
    std::span<TPoint> AvgTrace;
    Relaxed<int32_t> TraceWidth{0};

    // The waterfall, newest line at the bottom, guarded by WaterfallLock: the display thread
    // scrolls it under the lock, the window recreates it (CreateWaterfallBitmap) and paints it
    // under the lock as well. The traces are read through CopyTraces.
    TWaterfallImage WaterfallBitmap;
    Relaxed<float> ContrastExponent{0.0f};  // exponent of the intensity law of the last line
    Relaxed<bool> NewFrame{false};  // set by the display thread, cleared by the window's timer

    // Asks the display thread to start the long average afresh from its next frame (the
    // averaged trace switched on, a new zoom or a new band: the average would otherwise show
    // signals that are no longer there for a long while). Any thread.
    void RequestLongAverageReset() { LongAverageReset.store(true, std::memory_order_relaxed); }
    std::atomic<bool> LongAverageReset{false};

    TSpectrumMemory SpectrumMemory;

  private:
    TSDR& sdr_;
    Relaxed<TPassbandModel*> passbandModel_{nullptr};
};
