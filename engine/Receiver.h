// One receiver: the objects a receiver run works with and the run itself. Start, Stop and the
// failure path of Start, the logic of the main window's StartStop button, and a headless way to
// drive the same chain block by block without its threads and devices (PrepareOffline). The
// program, the tools, the tests and the benchmarks all make their chain here; nothing else
// constructs a TProcessIn.
//
// Program-life objects: the receiver state TSDR, the spectrum window's state TSWState, the main
// window's shared values TMainShared and the dongle frequency (each the receiver's own unless the
// links name the program's), the decimator TDecimator (prescaler and final filters, whose delay
// lines carry over from run to run), the sound layer TSoundIO (when the links give a wave-audio
// layer) and the display thread's offset of the averaged trace. Objects of a run, created at
// Start (or PrepareOffline) and destroyed at Stop (or EndOffline): the input thread TProcessIn
// with its MP3 branch, the display thread TProcessFF1 (live runs only), the fractional resampler
// TDnSample and its ResampleRing.
//
// Start and Stop run on the owner's thread (the GUI thread in the program). A run can also end
// from the input thread, when a sound device goes away: the thread reports it and asks the owner
// (through Links.Post) to stop the run, and goes on waiting until it does. Stop waits for both
// threads, which never wait for the owner, so nothing deadlocks. PrepareOffline, ProcessBlock and
// EndOffline run on one thread, the one that drives the chain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "display/ProcessFF1.h"
#include "display/SWF.h"
#include "dsp/Sdr.h"
#include "engine/Functions.h"
#include "engine/PlaybackSource.h"
#include "engine/ProcessIn.h"
#include "engine/Rings.h"
#include "engine/RunFlags.h"
#include "engine/SoundIO.h"
#include "platform/WaveAudio.h"

// Hands work to the owner's thread and returns at once (in the program: queued to the GUI
// thread; in a tool: its main loop).
class TFCD;

using TPostToOwner = std::function<void(std::function<void()>)>;

// The program-life state that the program's windows hold, each outliving the receiver; none:
// the receiver makes its own (tools, tests and benchmarks).
struct TReceiverLinks {
    TSDR* SDR = nullptr;
    TSWState* SW = nullptr;  // the spectrum window's state, made on SDR
    TMainShared* Main = nullptr;
    Relaxed<int32_t>* PLLfreq = nullptr;  // the dongle frequency, corrected Hz (TFCD::PLLfreq)
    TWaveAudio* Wave = nullptr;           // the sound devices; none: offline runs only
};

// What a run reads and writes besides the receiver's state, all outliving the run. Read by
// Start and PrepareOffline: change them only while idle.
struct TRunLinks {
    TPlaybackSource* PlaybackReader = nullptr;  // read while InputFromFile; none: an empty file
    TIQRecorder* IQWriter = nullptr;            // none: I/Q recording requests are ignored
    TMp3FileWriter* MP3Writer = nullptr;        // none: MP3 recording requests are ignored
    const TFCD* FCD = nullptr;  // the dongle's gains, for the S-meter; none: no correction
    TAudioTap* Tap = nullptr;   // sees every produced block of a live run
    TPostToOwner Post = {};     // empty: a device that goes away leaves the run idle
};

enum class TRunThreadPriority { Normal, Highest };

class TReceiver {
  private:
    // The receiver's own state where the links name none (first: the references bind to them).
    std::unique_ptr<TSDR> ownSDR_;
    std::unique_ptr<TSWState> ownSW_;
    std::unique_ptr<TMainShared> ownMain_;
    Relaxed<int32_t> ownPLLfreq_{0};

  public:
    static constexpr uint32_t StartColour = 692486;  // red 6, green 145, blue 10
    static constexpr uint32_t StopColour = 659047;   // red 103, green 14, blue 10
    static constexpr int ResampleRingSize = 32768;

    explicit TReceiver(const TReceiverLinks& links = {}, const TRunLinks& run = {});
    // Stops a running receiver.
    ~TReceiver();
    TReceiver(const TReceiver&) = delete;
    TReceiver& operator=(const TReceiver&) = delete;

    // --- program-life objects ---
    TSDR& SDR;
    TSWState& SW;
    TMainShared& Main;
    Relaxed<int32_t>& PLLfreq;
    TDecimator Decimator;
    Relaxed<float> AvgSpecOffset{0.0f};  // dB for the display thread's averaged trace
    TRunLinks Links;
    // The sound layer on the links' wave-audio layer; only when the links gave one.
    TSoundIO& Sound() { return *sound_; }
    bool HasSound() const { return sound_ != nullptr; }

    // --- a live run ---
    // The button's handler: starts the receiver when it is idle, stops it when it runs; nothing
    // while KeyBusy is set. The window shows StartStopCaption and StartStopColour afterwards (also
    // after work posted by the run).
    void StartStopClick();
    // True when the receiver runs afterwards; false without a sound layer, or after a failure,
    // which the sound layer has reported. Prepares the chain as PrepareOffline does (on the first
    // Start of a machine this measures FFT plans for about half a second; later the wisdom file
    // answers them), then starts the input and display threads and opens the devices.
    bool Start();
    void Stop();
    // What FatalError does after its box has been closed, short of closing the main window:
    // clears KeyBusy and stops a running receiver.
    void AfterFatalError();

    bool Running() const { return Main.Running; }
    // Counts the starts, so that a request of an old run does not stop a new one.
    int RunNumber() const { return runNumber_; }

    // --- the chain driven by its caller (tools, tests, benchmarks) ---
    // Makes the chain as a start does, on this thread, without threads or devices: a restarting
    // chain, every demodulator's first block pending, a new resampler and ring, and the chain
    // with every plan and filter of the run (TSDR::Prepare, TDecimator::Prepare; newly measured
    // plans go to the wisdom file when the program keeps one). A chain prepared before is
    // released first, so each call gives a fresh run. False while running, and when the
    // preparation failed (reported through FatalError; the chain then produces nothing).
    // feedDisplay: whether the display's sample window gets the blocks (a caller with no display
    // thread, such as a headless tool, saves the copy).
    bool PrepareOffline(bool feedDisplay = true);
    // The chain on one block, as the input thread runs it (TProcessIn::ProcessBlock); false
    // without a prepared chain.
    bool ProcessBlock(const int32_t* iBlock, const int32_t* qBlock, int32_t* left, int32_t* right);
    // Releases the chain of PrepareOffline (nothing while running).
    void EndOffline();

    // The run's objects (null while idle; TProcessFF1 only in a live run).
    TProcessIn* ProcessIn() { return processIn_.get(); }
    const TProcessIn* ProcessIn() const { return processIn_.get(); }
    TProcessFF1* ProcessFF1() { return processFF1_.get(); }
    TDnSample* DnSample() { return dnSample_.get(); }
    TCRing* ResampleRing() { return resampleRing_.get(); }

    // --- the button ---
    std::string StartStopCaption = "Start";
    uint32_t StartStopColour = StartColour;

    // --- priorities as set (best effort on the system: see the .cpp) ---
    bool ProcessPriorityHigh = false;
    TRunThreadPriority InputThreadPriority = TRunThreadPriority::Normal;
    TRunThreadPriority DisplayThreadPriority = TRunThreadPriority::Normal;

  private:
    bool MakeChain();
    void FailStart();
    void Release();
    void SetPriorities(bool high, TRunThreadPriority input, TRunThreadPriority display);

    std::unique_ptr<TSoundIO> sound_;
    int runNumber_ = 0;

    // --- the run's objects, in the order they are created ---
    std::unique_ptr<TProcessIn> processIn_;
    std::unique_ptr<TDnSample> dnSample_;
    std::unique_ptr<TCRing> resampleRing_;
    std::unique_ptr<TProcessFF1> processFF1_;
};
