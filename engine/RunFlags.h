// What the engine's threads read of the windows' state: the run flags (TRunFlags, which the
// spectrum window's logic TSWState derives from) and the main window's values (TMainShared;
// the engine's threads also clear its tuning requests). The main window's logic class derives
// from TMainShared, so the engine needs neither window.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/RunFlags.h"
#include "platform/Shared.h"

struct TMainShared {
    Relaxed<bool> Running{false};
    Relaxed<bool> KeyBusy{false};
    Relaxed<bool> RateLock{false};    // hold the resampling ratio at nominal
    Relaxed<bool> ZapPending{false};  // CW zero-beat request for the next block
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
