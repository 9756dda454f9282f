// What the audio DSP stages share: the mode numbers and block sizes, the per-mode redesign flag,
// the passband designer, and the small state records (peak detector, moving sum, S-meter,
// designed edges, work arrays) that the stages of Demod.h, Agc.h and Blankers.h are built from.
// The state lives in TSDR for the whole program (not per run): a return to a mode resumes with
// its old AGC peak, the carrier tracker and the blankers run on across Stop and Start. Input
// processing thread only, except TSMeter::Position (read by the spectrum window's timer) and
// the redesign flags (set by the GUI thread).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>

#include "platform/Shared.h"
#include "trevix_ipp/Ipp.h"

// Mode numbers shared by the receiver state, the mode buttons, the spectrum window and the
// settings file. Mode 7 exists only in the spectrum window's passband tables (no demodulator).
enum TMode : int32_t { ModeAM = 1, ModeECSS = 2, ModeFM = 3, ModeLSB = 4, ModeUSB = 5, ModeCW = 6 };

// Truncation toward zero that stays defined for any double: saturates at the int32 range,
// NaN gives 0.
inline int32_t TruncToInt32(double x) {
    if (x != x) return 0;
    if (x <= -2147483648.0) return INT32_MIN;
    if (x >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(x);
}

constexpr bool IsDemodMode(int32_t mode) { return mode >= ModeAM && mode <= ModeCW; }

// The redesign flag of one mode. Whoever changes the mode's passband, the CW pitch or the FM
// de-emphasis writes the new values and then sets the flag (a release store); the input thread
// takes it (clears it and learns whether it was set, in one atomic exchange) before it reads
// those values. A change that lands while the input thread designs therefore sets the flag
// again and is designed at the next block, and the values read after taking a set flag are at
// least those written before that set.
class TRedesignFlag {
  public:
    TRedesignFlag() noexcept = default;
    TRedesignFlag(const TRedesignFlag& other) noexcept : value_(other.load()) {}
    TRedesignFlag& operator=(const TRedesignFlag& other) noexcept {
        store(other.load());
        return *this;
    }
    TRedesignFlag& operator=(bool set) noexcept {
        store(set);
        return *this;
    }
    operator bool() const noexcept { return load(); }  // NOLINT: implicit by design

    bool load() const noexcept { return value_.load(std::memory_order_acquire); }
    void store(bool set) noexcept { value_.store(set, std::memory_order_release); }
    // Clears the flag; true when it was set.
    bool Take() noexcept { return value_.exchange(false, std::memory_order_acq_rel); }

  private:
    std::atomic<bool> value_{false};
};

// One redesign flag per mode, indexed by the mode number (index 0 unused).
using TModeFlags = std::array<TRedesignFlag, 8>;

constexpr int DemodFftOrder = 11;
constexpr int DemodFftSize = 1 << DemodFftOrder;  // 2048 bins per demodulated block
constexpr int DemodBlock = 512;                   // audio samples per block
constexpr int AudioBlock = DemodBlock;            // audio samples per demodulated block
constexpr int PassbandTaps = DemodFftSize - 511;  // 1537: overlap-save keeps 512 clean outputs
constexpr int CarrierFilterTaps = 512;
constexpr double DemodRateHz = 24000.0;  // the audio rate every demodulator runs at

// The passband designer that all demodulators share (DesignPassband): owns its FFT plan and its
// tap arrays. Non-copyable. Prepare on the thread that starts a run; Design on the input thread.
class TPassbandDesigner {
  public:
    TPassbandDesigner();
    TPassbandDesigner(const TPassbandDesigner&) = delete;
    TPassbandDesigner& operator=(const TPassbandDesigner&) = delete;

    // Makes the designer's FFT plan once for the program's life. False when it cannot be made.
    bool Prepare();
    // Designs the passband filter of `mode` (the block's mode, as the block chain read it)
    // into spectrum (n complex bins, n = 2048 = 2^order): low-pass to `high` in AM and FM,
    // band-pass `low`..`high` otherwise; `high` and `low` are fractions of the 24000 Hz audio
    // rate and are limited first (see Sdr.cpp). The taps are stored as h(1 - j) before the
    // forward FFT. False when the sizes are not 2048 / 11 or the FFT cannot be planned
    // (spectrum then untouched).
    bool Design(int32_t mode, tvipp::Cf32* spectrum, int n, double high, double low, int order);

    // Tests only: runs at the start of every Design, on its thread, standing in for a change
    // that another thread writes while the input thread designs.
    std::function<void()> Hook;

  private:
    // The one transform Design runs: forward, out of place, on aligned arrays.
    static constexpr unsigned FftUses = tvipp::FftPlan::UseForward | tvipp::FftPlan::UseOutOfPlace;
    // --- state: plan and work arrays, made once --------------------------------------------
    tvipp::FftPlan fft_;
    tvipp::AlignedArray<tvipp::Cf32> taps_;
    std::array<double, PassbandTaps> realTaps_{};
};

// Peak detector of one demodulator's AGC.
struct TAgcState {
    float Peak;        // p: linear magnitude
    int32_t Hang = 0;  // h: blocks left before the peak decays
};

// Moving sum of the last 511 magnitudes, the S-meter's feed (AM, USB, LSB, FM).
struct TMovingSum {
    std::array<float, AudioBlock> Ring{};
    float Sum = 0.0f;
    void Reset() {
        Ring.fill(0.0f);
        Sum = 0.0f;
    }
};

// The one S-meter of the program: the smoothed level L, shared by all modes, and the dial
// position the spectrum window shows.
struct TSMeter {
    float Level = 0.0f;            // L, never reset
    Relaxed<int32_t> Position{0};  // dial position, 0 .. (no upper limit; the dial shows 0 .. 100)
};

// The edges a filter was last designed with (fractions of 24000 Hz); NaN: never designed.
struct TDesignedBand {
    double High = std::numeric_limits<double>::quiet_NaN();
    double Low = std::numeric_limits<double>::quiet_NaN();
    bool Matches(double high, double low) const { return high == High && low == Low; }
};

// Scratch arrays of the demodulators, shared by all of them (one block at a time on the input
// thread, so one set serves every mode and keeps the cache footprint of a block small): the 2048
// samples of an inverse FFT (out of place: faster than in place here), the sideband
// demodulators' product spectrum (2048 bins with the denoiser, the half of 1025 without), the
// bins backwards, the real transform's output, the denoiser's factors, and the block's samples
// and magnitudes ahead of the AGC. Nothing in it carries from one block to the next.
struct TDemodWork {
    tvipp::AlignedArray<tvipp::Cf32> Output{2048};
    tvipp::AlignedArray<tvipp::Cf32> Input{2048};
    tvipp::AlignedArray<tvipp::Cf32> Half{1025};
    tvipp::AlignedArray<tvipp::Cf32> Reversed{2048};  // the bins backwards (with the denoiser)
    tvipp::AlignedArray<float> Real{2048};
    tvipp::AlignedArray<float> Gains{2048};
    std::array<float, AudioBlock> Samples{};
    std::array<float, AudioBlock> Magnitudes{};
};
