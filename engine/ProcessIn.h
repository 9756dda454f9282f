// The input processing thread's block chain: one block of 512 complex samples at 192000
// samples/s in, 0 or 512 audio samples at 24000 samples/s out.
//
// Conversion to float, DC removal, I/Q balance, noise blanking, the copy for the display FFT,
// the per-block tuning rules and the shift of the tuned frequency to 0 Hz, decimation, carrier
// tracking, the 2048-point FFT of the last four decimated blocks (overlap-save for the
// demodulators), demodulation, the CW peak filter and the audio output stage.
//
// Everything here runs on the input thread and plans, designs table filters and allocates
// nothing there: every array, plan and filter the chain can use, in every mode, is made by the
// constructor, on the thread that builds the chain (the one that starts the run), before the
// input thread starts. Each block reads what other threads write once: the mode at its start,
// for the whole block, and the passband settings after its demodulator's redesign flag (see
// DemodulateBlock).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "engine/AudioTap.h"
#include "engine/Functions.h"
#include "engine/IQRecorder.h"
#include "engine/Mp3Branch.h"
#include "engine/RunFlags.h"
#include "trevix_ipp/Ipp.h"

class TSWState;  // the spectrum window's state (display/), which the chain feeds and reads

// The objects the chain reads and writes, all of which outlive it.
struct TChainLinks {
    TSDR& SDR;
    TSWState& SW;
    TMainShared& Main;
    const Relaxed<int32_t>& PLLfreq;  // the dongle frequency, corrected Hz
    TDecimator& Decimator;
    TIQRecorder* IQWriter = nullptr;      // none: recording requests are ignored
    TMp3FileWriter* MP3Writer = nullptr;  // none: MP3 recording requests are ignored
    const TFCD* FCD = nullptr;  // the dongle's gains, for the S-meter; none: no correction
};

class TSoundIO;
class TPlaybackSource;

// What the input thread works with besides the chain; all of it outlives the thread.
struct TInputLinks {
    TSoundIO& Sound;
    TPlaybackSource* PlaybackReader = nullptr;  // read while InputFromFile; none: an empty file
    TAudioTap* Tap = nullptr;
    // Asks the owner of the run to stop it (a device has gone away). Hands the request to the
    // owner's thread and returns at once; empty: the run is left to the user to stop.
    std::function<void()> EndRun;
};

class TProcessIn {
  public:
    static constexpr int BlockSize = 512;
    static constexpr float InputScale = 1.1920929e-7f;  // 2^-23: 24-bit scale to full scale 1.0
    static constexpr float DCPole = 0.998f;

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
    bool DecimateBlock(const int32_t* iBlock, const int32_t* qBlock) {
        return DecimateBlock(iBlock, qBlock, sdr_.Mode);
    }
    const tvipp::Cf32* Decimated() const { return decimated_.data(); }
    // After a failed preparation or a fatal error of the chain (already reported).
    bool Failed() const { return failed_; }
    // Whether each conditioned block goes to the display's sample window (under
    // SampleWindowLock). A chain with no display thread behind it (a headless tool) turns it off
    // and saves a copy of every block. Set by the chain's owner before the first block.
    bool FeedsDisplay = true;

    // The per-block tuning rules, then conditioned x exp(-j 2 pi f t) into shifted, f the tuned
    // offset (less the CW pitch in CW). conditioned is not changed.
    void ShiftToBaseband(const tvipp::Cf32* conditioned, tvipp::Cf32* shifted) {
        ShiftToBaseband(conditioned, shifted, sdr_.Mode);
    }

    // --- the input thread (ProcessInThread.cpp) ---
    // Input overrun: this many filled input buffers not yet taken make the thread reopen both
    // devices. Backlog: with more output buffers queued than DropAbove, input blocks are dropped
    // unprocessed. Output overrun: the input is stopped until at most ResumeAt are queued.
    // Underrun threat: a block is written again while at most RepeatAt are queued. File pacing:
    // the next block is read once at most PaceAt are queued.
    static constexpr int OverrunAt = 62;
    static constexpr int DropAbove = 15;
    static constexpr int ResumeAt = 16;
    static constexpr int PaceAt = 5;
    static constexpr int RepeatAt = 2;
    static constexpr int OverrunNapMs = 64;
    static constexpr int PaceNapMs = 50;

    // Starts the thread body (Execute) on a thread of its own, after resetting DataReadyEvent and
    // InputStopEvent. Once per object.
    void StartThread(const TInputLinks& links);
    // Tells the thread to end: sets Terminated, which every sleep loop of the thread checks,
    // and signals InputStopEvent. Any thread.
    void Terminate();
    // Waits until the thread has ended (at most one 64 ms nap after Terminate).
    void WaitFor();
    // A thread still running is told to end and waited for.
    ~TProcessIn();
    // The thread's kernel id once it runs (0 before), for its priority.
    int32_t ThreadId() const { return threadId_; }

    Relaxed<bool> Terminated{false};
    // What the thread did in this run, for the status display, tools and tests (any thread).
    struct TRunCounts {
        Relaxed<int64_t> BlocksIn{0};        // input blocks taken (device or file)
        Relaxed<int64_t> BlocksDropped{0};   // unprocessed for the backlog, or found no buffer
        Relaxed<int64_t> BlocksProduced{0};  // audio blocks the chain produced
        Relaxed<int64_t> BlocksRepeated{0};  // extra writes of a block (underrun threat)
        Relaxed<int64_t> OutputWaits{0};     // output overruns (input stopped)
        Relaxed<int64_t> Overruns{0};        // input overruns (devices reopened)
    };
    TRunCounts Counts;

    // --- members of the thread object ---
    std::array<int32_t, BlockSize> IBlock{};
    std::array<int32_t, BlockSize> QBlock{};
    std::array<int32_t, BlockSize> LeftOut{};
    std::array<int32_t, BlockSize> RightOut{};
    // The MP3 encoder stream of this run and its ring (fed at the end of ProcessBlock).
    TMp3Branch MP3Branch;
    tvipp::AlignedArray<tvipp::Cf32> DemodHistory;   // last 2048 decimated samples, oldest first
    tvipp::AlignedArray<tvipp::Cf32> DemodSpectrum;  // forward FFT of DemodHistory

  private:
    // Made by TReceiver only, the one place a chain is wired. Also prepares the chain on the
    // calling thread: the demodulation FFT of this run, TSDR::Prepare (the demodulators'
    // contexts and filters) and TDecimator::Prepare (its filters and buffers). A failure is
    // reported through FatalError, and the chain then produces nothing.
    friend class TReceiver;
    explicit TProcessIn(const TChainLinks& links);

    // The block's steps with the mode the block read at its start.
    bool DecimateBlock(const int32_t* iBlock, const int32_t* qBlock, int32_t mode);
    void ShiftToBaseband(const tvipp::Cf32* conditioned, tvipp::Cf32* shifted, int32_t mode);
    bool Demodulate(int32_t mode, float* audio);
    void Restart();

    // --- the input thread ---
    void Execute();
    bool WriteOutput(const int32_t* left, const int32_t* right);
    void PaceFile();
    // Reads the next block of the file into IBlock / QBlock and counts it in InPending (and
    // signals DataReadyEvent when asked); at the end of the recording loops or halts. True
    // when a block came.
    bool ReadFileBlock(bool signal);
    bool WaitAbandoned() const;  // told to stop, or a device has gone away
    void Nap(int ms);
    void ReportDeviceFailure();
    std::unique_ptr<TInputLinks> input_;
    std::thread thread_;
    Relaxed<int32_t> threadId_{0};
    int32_t OutputPosition = 0;   // next of LeftOut / RightOut to write
    int32_t OutputRemainder = 0;  // samples still to write
    bool failureReported_ = false;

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
