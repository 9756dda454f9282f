// TProcessFF1: the display FFT thread.
//
// Every PeriodMs (4 ... 104 ms, from the waterfall speed slider) it takes the latest
// SegmentCount x FFTSize samples of the sample window, applies a 4-term Nuttall window, folds the
// two FFTSize segments onto one (a window twice the FFT length narrows each bin's response),
// takes the unscaled forward FFT and the magnitudes x 0.8222, and from them builds one frame of
// the spectrum window: the short- and long-averaged traces, the peak inside the passband and a
// new bottom line of the waterfall. The window's timer paints a frame when NewFrame is set.
//
// Levels are dB against DbReference = FFTSize / 2, held within -160 ... 0 dB. A complex tone of
// amplitude a on a bin centre reads 20 log10(0.8222 x sum(w) x a / (FFTSize / 2)), where the
// window's coefficients sum to 0.355768 x (2 FFTSize - 1): +1.36 dB for a full-scale tone
// (a = 1), which the 0 dB ceiling shows as 0 dB, and -4.66 dB for a = 0.5 (half scale).
//
// Every per-pixel array holds TSWState::TraceCapacity (32768) columns, so plots wider than the
// 2048 bins across them are served (wider ones show their first 32768).
//
// The object lives for one receiver run. Its thread is started by the constructor and ended by
// Stop() or the destructor, which signal DisplayStopEvent and join it. What must survive a run (the
// averages, the pixel map) lives in TSWState::SpectrumMemory.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "display/PinnedBlock.h"
#include "display/SWF.h"
#include "dsp/Sdr.h"
#include "platform/Shared.h"
#include "trevix_ipp/Ipp.h"

// The objects the display thread reads and writes; all of them outlive it.
struct TDisplayLinks {
    TSDR& SDR;                            // PeakLevel, PeakPixel
    TSWState& SW;                         // display state, sample window, locks, events
    const Relaxed<bool>& Running;         // the main window's receiver-run flag
    const Relaxed<float>& AvgSpecOffset;  // dB added to the long-averaged trace (advanced window)
};

// Fills map[0 ... width-1] with the FFT bin (before FirstBin is added) each plot column shows,
// for count bins over width columns. count >= width: each column takes one bin near the middle
// of the bins it covers (bins between are skipped, not combined); count < width: neighbouring
// columns repeat a bin. width <= 0 writes nothing.
void BuildPixelBinMap(int count, int width, int32_t* map);

// The k-th smallest (0-based) of level[0 ... n-1], 0 <= k < n <= 32768, levels in 0 ... 160 dB
// (the noise floor's lower quartile is k = n div 4): the value a sort would put at position k.
// scratch holds n floats; level is left alone.
float SelectLevel(const float* level, int n, int k, float* scratch);

class TProcessFF1 {
  public:
    enum class TStart { Running, Suspended };

    static constexpr int MaxFFTSize = 32768;
    static constexpr int MaxWindow = TSampleWindow::Capacity;  // 2 segments x MaxFFTSize
    static constexpr float MagnitudeScale = 0.8222f;
    static constexpr int LongAverageFrames = 128;
    static constexpr float MagnitudeFloor = 1e-16f;  // before the logarithm
    static constexpr float LevelFloorDb = -160.0f;

    // Resets DisplayStopEvent, sets PeriodMs from the speed slider, allocates the buffers (and
    // locks them in memory where the system allows) and, with TStart::Running, starts the
    // thread. A suspended object runs no thread: its owner calls ComputeSpectrum itself (tests,
    // benchmarks) on one thread at a time.
    explicit TProcessFF1(const TDisplayLinks& links, TStart start = TStart::Running);
    // Stop(), then releases the buffers and the plan.
    ~TProcessFF1();
    TProcessFF1(const TProcessFF1&) = delete;
    TProcessFF1& operator=(const TProcessFF1&) = delete;

    // Signals DisplayStopEvent and waits for the thread to end: at once, as it is either in its
    // timed wait or finishing one frame. Once stopped it stays stopped; a suspended object has
    // nothing to stop.
    void Stop();

    // Frame period in ms for a WF1Speed position: WF1SpeedMax + 4 - position, the position
    // held to 0 ... WF1SpeedMax, so 4 ms at the fast end and 104 ms at the slow one.
    static int PeriodFromSpeed(int position);

    // One frame from the sample window; false when no frame was made (an FFT size the display
    // cannot plan, or a zoom change that arrived during the frame: the next frame follows it).
    bool ComputeSpectrum();

    // The thread's handle, for the run start to raise its priority (best effort).
    std::thread::native_handle_type NativeHandle() { return thread_.native_handle(); }

    // --- state read by others ---
    Relaxed<int32_t> PeriodMs{35};
    Relaxed<int32_t> CurrentFFTSize{0};  // what the plan and window were built for; 0 = none
    // Statistics for tests and benchmarks: time-outs of the wait, frames made.
    Relaxed<int64_t> Wakes{0};
    Relaxed<int64_t> Frames{0};

  private:
    void Execute();
    bool Rebuild(int fftSize, int segments);
    bool UpdateSpectrumDisplay(int fftSize);

    TDisplayLinks links_;
    TSDR& sdr_;
    TSWState& sw_;

    // --- buffers, allocated once, in buffers_ (null when it could not be had) ---
    // The window product of the SegmentCount segments folded onto one, taken straight out of the
    // sample window under its lock, and its FFT (bins not reordered).
    tvipp::Cf32* FoldedBlock = nullptr;  // MaxFFTSize
    tvipp::Cf32* SpectrumOut = nullptr;  // MaxFFTSize
    // The first half of the Nuttall window of the current size (the window is symmetric). Its
    // imaginary part is zero, so it is kept real and applied as a real gain: the same products
    // as a complex multiply by (w, 0).
    float* AnalysisWindow = nullptr;  // MaxWindow / 2
    TPinnedBlock buffers_;

    // --- plan state ---
    tvipp::FftPlan plan_;
    int builtSegments_ = 0;

    std::thread thread_;
};
