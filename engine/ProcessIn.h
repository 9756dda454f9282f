// The input processing thread's block chain: one block of 512 complex samples at 192000
// samples/s in, 0 or 512 audio samples at 24000 samples/s out.
//
// Conversion to float, DC removal, I/Q balance, noise blanking, the copy for the display FFT,
// the per-block tuning rules and the shift of the tuned frequency to 0 Hz, decimation, carrier
// tracking, the 2048-point FFT of the last four decimated blocks (overlap-save for the
// demodulators), demodulation, the CW peak filter and the audio output stage.
//
// Everything here runs on the input thread and allocates nothing per block: the arrays, plans and
// filters are made when the object is created and at chain restarts.
#pragma once

#include <array>
#include <cstdint>

#include "display/SWF.h"
#include "dsp/Sdr.h"
#include "engine/Functions.h"
#include "engine/RunFlags.h"
#include "trevix_ipp/Ipp.h"

// Where raw input blocks go while an I/Q recording runs. WriteIQ returns false when the write
// failed; no further blocks are then written for this recording.
class TIQRecorder {
public:
    virtual ~TIQRecorder() = default;
    virtual bool WriteIQ(const int32_t* iBlock, const int32_t* qBlock, int frames) = 0;
};

// The objects the chain reads and writes, all of which outlive it.
struct TChainLinks {
    TSDR& SDR;
    TSWState& SW;
    TMainShared& Main;
    const Relaxed<int32_t>& PLLfreq;  // the dongle frequency, corrected Hz
    TDecimator& Decimator;
    TIQRecorder* IQWriter = nullptr;  // none: recording requests are ignored
};

class TProcessIn {
public:
    static constexpr int BlockSize = 512;
    static constexpr float InputScale = 1.1920929e-7f;  // 2^-23: 24-bit scale to full scale 1.0
    static constexpr float DCPole = 0.998f;

    explicit TProcessIn(const TChainLinks& links);
    TProcessIn(const TProcessIn&) = delete;
    TProcessIn& operator=(const TProcessIn&) = delete;

    // Runs the chain on one block (512 I and Q samples at 24-bit scale). True when 512 audio
    // samples were produced, left at 24-bit scale in both Left and Right (the same mono signal);
    // false when the decimator had no full block yet, the mode is not 1 to 6, or after a fatal
    // error (already reported).
    bool ProcessBlock(const int32_t* iBlock, const int32_t* qBlock, int32_t* left, int32_t* right);

    // The front half of ProcessBlock: the chain from the integers to the decimator, whose
    // 512-sample output (when it returns true) is then in Decimated(). Also the measure of the
    // chain's front end in the benchmark.
    bool DecimateBlock(const int32_t* iBlock, const int32_t* qBlock);
    const tvipp::Cf32* Decimated() const { return decimated_.data(); }

    // The per-block tuning rules, then conditioned x exp(-j 2 pi f t) into shifted, f the tuned
    // offset (less the CW pitch in CW). conditioned is not changed.
    void ShiftToBaseband(const tvipp::Cf32* conditioned, tvipp::Cf32* shifted);

    // --- members of the thread object ---
    std::array<int32_t, BlockSize> IBlock{};
    std::array<int32_t, BlockSize> QBlock{};
    std::array<int32_t, BlockSize> LeftOut{};
    std::array<int32_t, BlockSize> RightOut{};
    tvipp::AlignedArray<tvipp::Cf32> DemodHistory;   // last 2048 decimated samples, oldest first
    tvipp::AlignedArray<tvipp::Cf32> DemodSpectrum;  // forward FFT of DemodHistory

private:
    void Restart();
    bool Demodulate(float* audio);

    TChainLinks links_;
    TSDR& sdr_;
    TSWState& sw_;
    TMainShared& main_;

    tvipp::FftPlan demodFft_;
    tvipp::ToneGenerator tone_;
    bool failed_ = false;

    // DC-removal states of I (real part) and Q (imaginary part).
    tvipp::Cf32 dcState_{0.0f, 0.0f};

    // Per-block working arrays.
    alignas(64) std::array<tvipp::Cf32, BlockSize> combined_{};
    alignas(64) std::array<tvipp::Cf32, BlockSize> blanked_{};
    alignas(64) std::array<tvipp::Cf32, BlockSize> shifted_{};
    alignas(64) std::array<tvipp::Cf32, BlockSize> decimated_{};
    alignas(64) std::array<float, BlockSize> audio_{};
    alignas(64) std::array<float, BlockSize> audio2_{};
    tvipp::AlignedArray<tvipp::Cf32> spectrumCopy_;  // ECSS: the second sideband's bins
};
