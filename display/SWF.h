// The logic half of the spectrum-and-waterfall window TSW: the state that the window owns and
// that the engine's threads share, without any widget. The window class holds one of these.
#pragma once

#include <cstdint>

#include "display/SampleWindow.h"
#include "dsp/Sdr.h"
#include "platform/Shared.h"
#include "platform/Sync.h"

class TSWState {
public:
    explicit TSWState(TSDR& sdr);
    TSWState(const TSWState&) = delete;
    TSWState& operator=(const TSWState&) = delete;

    // Recomputes the passband edges for the current mode and tuned frequency and asks the
    // demodulator of that mode to redesign its filter. Called by the input thread when the tuned
    // offset changes, and by the window after every change of mode, tuning, span or passband.
    void UpdatePassbandDisplay();

    // --- rates, fixed when the window is created ---
    const int InputRate = 192000;
    const int AudioRate = 24000;

    // --- run flags shared with the engine ---
    Relaxed<bool> InputFromFile{false};
    Relaxed<bool> PlaybackHalted{false};
    Relaxed<bool> Muted{false};
    Relaxed<bool> RestartChain{false};
    Relaxed<bool> LoopPlayback{false};
    Relaxed<bool> AutoDC{false};
    Relaxed<int32_t> RecordBits{16};
    Relaxed<int32_t> IQRecState{0};   // 0 off, 1 paused, 2 recording
    Relaxed<int32_t> MP3RecState{0};
    Relaxed<bool> IQWriteFailed{false};
    float LastShiftOffset = 0.0f;     // last tuned offset announced to the display (input thread)

    // --- synchronisation ---
    TEvent DataReadyEvent;
    TEvent InputStopEvent;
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
    Relaxed<float> ShiftOffset{0.0f};   // tuned frequency - dongle frequency, Hz

    // Per-mode redesign flags: set by whoever changes a mode's passband, the CW pitch or the FM
    // de-emphasis; cleared by the demodulator after its redesign. All set at creation.
    TModeFlags PassbandChanged;

    // The latest conditioned input samples for the display FFT (guarded by SampleWindowLock).
    TSampleWindow SampleWindow;

private:
    TSDR& sdr_;
};
