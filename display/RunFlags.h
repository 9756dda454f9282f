// The run's flags and the input thread's events: set by the spectrum window's logic (TSWState
// derives from this, so `SW->InputFromFile` reads as before) and by the run control, read by the
// engine's threads. The block chain and the sound layer take them from here (through
// engine/RunFlags.h) and need no display header.
#pragma once

#include <cstdint>

#include "platform/Shared.h"
#include "platform/Sync.h"

struct TRunFlags {
    Relaxed<bool> InputFromFile{false};
    Relaxed<bool> PlaybackHalted{false};
    Relaxed<bool> Muted{false};
    Relaxed<bool> RestartChain{false};
    Relaxed<bool> LoopPlayback{false};
    Relaxed<bool> AutoDC{false};
    Relaxed<int32_t> RecordBits{16};
    Relaxed<int32_t> IQRecState{0};  // 0 off, 1 paused, 2 recording
    Relaxed<int32_t> MP3RecState{0};
    Relaxed<bool> IQWriteFailed{false};

    // Set by the sound layer when an input buffer has come in; waited on by the input thread.
    TEvent DataReadyEvent;
    // Signalled to make the input thread end its waits at once.
    TEvent InputStopEvent;
};
