// Receiver run control: Start, Stop and the failure path of Start, and the logic of the main
// window's StartStop button. The main window holds one TRunControl for the program's life; a
// run's objects (the input thread TProcessIn, the display thread TProcessFF1, the fractional
// resampler TDnSample and its ResampleRing) exist from Start to Stop.
//
// Start and Stop run on the owner's thread (the GUI thread in the program). A run can also end
// from the input thread, when a sound device goes away: the thread reports it and asks the owner
// (through Post) to stop the run, and goes on waiting until it does. Stop waits for both threads,
// which never wait for the owner, so nothing deadlocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "display/ProcessFF1.h"
#include "engine/Functions.h"
#include "engine/PlaybackSource.h"
#include "engine/ProcessIn.h"
#include "engine/Rings.h"
#include "engine/SoundIO.h"

// Hands work to the owner's thread and returns at once (in the program: queued to the GUI
// thread; in a tool: its main loop).
using TPostToOwner = std::function<void(std::function<void()>)>;

// Everything a run works with; all of it outlives the TRunControl.
struct TRunLinks {
    TChainLinks Chain;  // the receiver state, window state and decimator
    TSoundIO& Sound;
    const Relaxed<float>& AvgSpecOffset;  // for the display thread (advanced window)
    TPlaybackSource* PlaybackReader = nullptr;
    TAudioTap* Tap = nullptr;
    TPostToOwner Post;  // empty: a device that goes away leaves the run idle
};

enum class TThreadPriority { Normal, Highest };

class TRunControl {
  public:
    static constexpr uint32_t StartColour = 692486;  // red 6, green 145, blue 10
    static constexpr uint32_t StopColour = 659047;   // red 103, green 14, blue 10
    static constexpr int ResampleRingSize = 32768;

    explicit TRunControl(const TRunLinks& links);
    // Stops a running receiver.
    ~TRunControl();
    TRunControl(const TRunControl&) = delete;
    TRunControl& operator=(const TRunControl&) = delete;

    // The button's handler: starts the receiver when it is idle, stops it when it runs; nothing
    // while KeyBusy is set. The window shows StartStopCaption and StartStopColour afterwards (also
    // after work posted by the run).
    void StartStopClick();
    // True when the receiver runs afterwards. A failure has been reported by the sound layer.
    // Builds the chain, which makes every plan and filter of the run on this thread before the
    // input thread starts (on the first Start of a machine this measures FFT plans for about
    // half a second; later the wisdom file answers them), and saves new wisdom (SaveWisdom).
    bool Start();
    void Stop();
    // What FatalError does after its box has been closed, short of closing the main window:
    // clears KeyBusy and stops a running receiver.
    void AfterFatalError();

    bool Running() const { return links_.Chain.Main.Running; }
    // Counts the starts, so that a request of an old run does not stop a new one.
    int RunNumber() const { return runNumber_; }

    // The run's objects (null while idle).
    TProcessIn* ProcessIn() { return processIn_.get(); }
    TProcessFF1* ProcessFF1() { return processFF1_.get(); }
    TDnSample* DnSample() { return dnSample_.get(); }
    TCRing* ResampleRing() { return resampleRing_.get(); }

    // --- the button ---
    std::string StartStopCaption = "Start";
    uint32_t StartStopColour = StartColour;

    // --- priorities as set (best effort on the system: see the .cpp) ---
    bool ProcessPriorityHigh = false;
    TThreadPriority InputThreadPriority = TThreadPriority::Normal;
    TThreadPriority DisplayThreadPriority = TThreadPriority::Normal;

  private:
    void FailStart();
    void Release();
    void SetPriorities(bool high, TThreadPriority input, TThreadPriority display);

    TRunLinks links_;
    TSDR& sdr_;
    TSWState& sw_;
    TMainShared& main_;
    TSoundIO& sound_;
    int runNumber_ = 0;

    // --- the run's objects, in the order they are created ---
    std::unique_ptr<TProcessIn> processIn_;
    std::unique_ptr<TProcessFF1> processFF1_;
    std::unique_ptr<TDnSample> dnSample_;
    std::unique_ptr<TCRing> resampleRing_;
};
