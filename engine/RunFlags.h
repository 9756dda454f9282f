// The main window's values that the engine's threads read (and, for the tuning requests, clear).
// The main window's logic class derives from this, so the engine never needs the window.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Shared.h"

struct TMainShared {
    Relaxed<bool> Running{false};
    Relaxed<bool> KeyBusy{false};
    Relaxed<bool> RateLock{false};     // hold the resampling ratio at nominal
    Relaxed<bool> ZapPending{false};   // CW zero-beat request for the next block
    // Blocks left before the ECSS correction applies again: set to 300 by the GUI on a retune,
    // counted down by the input thread, hence a real atomic.
    std::atomic<int32_t> EcssHold{0};
    Relaxed<float> VolumeLevel{0.0f};  // 0 .. 100
    Relaxed<int32_t> EcssSideband{0};  // 0 both, 1 lower, 2 upper
    Relaxed<bool> NBlankerOn{false};   // the noise blanker button is down
    // The AGC threshold of the AGCThr gauge; AgcThreshold(20), the settings default.
    Relaxed<float> AgcThreshold{0.020458f};
    Relaxed<bool> SquelchOn{false};  // the advanced window's Squelch button is down
    Relaxed<bool> FreqDisplayDirty{false};
};
