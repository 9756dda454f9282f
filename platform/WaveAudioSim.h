// Simulated sound devices on a virtual clock: the test backend of the wave-audio layer.
//
// Inputs are fed from a signal (generated, or frames of a recording); outputs drain at a chosen
// rate (nominal, so many ppm fast or slow, or stalled) and keep everything they played. Both run
// on one virtual clock, moved by the layer's own thread, which also delivers the Data and Done
// callbacks. Frame n of an input is due at virtual time n / rate; an output plays its rate's
// worth of frames per virtual second while it runs.
//
// The clock moves in one of three ways:
//  - LockStep (the default): it moves only while every filled input buffer has been queued again
//    (all but LockStepBuffers - 1 of them) and some thread waits or sleeps through the layer
//    (WaitForAny, SleepMs), so the thread that
//    serves the devices never falls behind however slowly it runs (a sanitizer build, a loaded
//    machine). If that thread does neither for PatienceMs of wall time, the clock moves anyway.
//  - FreeRun: it moves with wall time whatever the threads do (to hold a thread up on purpose).
//  - Manual: it moves only in Advance().
// In the first two it runs at most Speed virtual seconds per wall second.
//
// Threads: everything may be called from any thread. Callbacks arrive on the layer's thread
// (Open and Close on the caller's, the Data / Done notices of a Reset on the caller's too).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/WaveAudio.h"

// Where a simulated input's frames come from.
class TSimSignal {
  public:
    virtual ~TSimSignal() = default;
    // Fills `frames` stereo frames (left, right) starting at frame index `first` of the device's
    // stream (frame 0 is due at virtual time 0). Called on the layer's thread.
    virtual void Fill(int64_t first, int16_t* stereo, int frames) = 0;
};

// A complex tone as the dongle delivers one: left = a cos(2 pi f n / rate), right = a sin(...),
// rounded to 16 bits (f negative: below the centre).
class TSimToneSignal final : public TSimSignal {
  public:
    TSimToneSignal(double frequencyHz, double amplitude, double rateHz = 192000.0);
    void Fill(int64_t first, int16_t* stereo, int frames) override;

  private:
    double frequencyHz_, amplitude_, rateHz_;
};

// Frame n carries its own index: left the low 16 bits, right the next 16, so a reader can check
// that every frame arrives once, in order and bit-exact (FrameIndex undoes it).
class TSimCounterSignal final : public TSimSignal {
  public:
    void Fill(int64_t first, int16_t* stereo, int frames) override;
    static int64_t FrameIndex(int16_t left, int16_t right) {
        return static_cast<int64_t>(static_cast<uint16_t>(left)) |
               (static_cast<int64_t>(static_cast<uint16_t>(right)) << 16);
    }
};

// The frames of a recording (stereo, interleaved), played in a loop.
class TSimRecordingSignal final : public TSimSignal {
  public:
    explicit TSimRecordingSignal(std::vector<int16_t> stereo);
    void Fill(int64_t first, int16_t* stereo, int frames) override;

  private:
    std::vector<int16_t> frames_;
};

struct TSimInputDevice {
    std::string Name;
    std::shared_ptr<TSimSignal> Signal;  // none: silence
    double RatePpm = 0.0;                // the device's clock against virtual time
};

struct TSimOutputDevice {
    std::string Name;
    double RatePpm = 0.0;   // positive: plays fast (drains its queue sooner)
    uint32_t OnlyRate = 0;  // not 0: the one rate the device takes; twice the asked rate makes the
                            // layer upsample x2 (a card that refuses 24000 and plays 48000)
};

// Faults a device shows from now on (WaveOk: none).
struct TSimFaults {
    int32_t Name = WaveOk;       // the name query fails
    int32_t Open = WaveOk;       // opening fails with this code
    int32_t Prepare = WaveOk;    // preparing a header fails
    int32_t AddBuffer = WaveOk;  // queueing a buffer (input) or writing one (output) fails ...
    int AddBufferAfter = 0;      // ... after this many more calls have succeeded
};

struct TSimInputStats {
    int Opens = 0, Closes = 0, Starts = 0, Stops = 0;
    bool IsOpen = false, Started = false, Failed = false;
    int64_t BuffersFilled = 0;
    int64_t FramesLost = 0;  // due while recording but no buffer was queued
};

struct TSimOutputStats {
    int Opens = 0, Closes = 0, Restarts = 0, Pauses = 0;
    bool IsOpen = false, Paused = true, Stalled = false, Failed = false, Upsampling = false;
    uint32_t PlayRate = 0;  // frames per second the device plays (before its ppm)
    int64_t BuffersPlayed = 0;
    int64_t FramesPlayed = 0;  // at PlayRate
    int64_t FirstPlayNs = -1;  // virtual time the first frame of this open played
    int Gaps = 0;              // times it ran out of buffers while running
    int64_t GapFrames = 0;
};

// A stretch of silence in what an output played: it ran out of buffers while running.
struct TSimGap {
    int64_t AtFrame = 0;  // frames played before it
    int64_t Frames = 0;
};

class TSimWaveAudio final : public TWaveAudio {
  public:
    enum class TClock { LockStep, FreeRun, Manual };
    struct TOptions {
        TClock Clock = TClock::LockStep;
        double Speed = 200.0;  // virtual seconds per wall second, at most
        int PatienceMs = 2000;
        // LockStep: filled input buffers that may wait for the serving thread before the clock
        // stops (1: strict alternation; a few let that thread take several per wake-up).
        int LockStepBuffers = 1;
    };

    TSimWaveAudio();
    explicit TSimWaveAudio(const TOptions& options);
    ~TSimWaveAudio() override;
    TSimWaveAudio(const TSimWaveAudio&) = delete;
    TSimWaveAudio& operator=(const TSimWaveAudio&) = delete;

    // Devices are numbered in the order added, from 0. Add them before opening any.
    int AddInputDevice(const TSimInputDevice& device);
    int AddOutputDevice(const TSimOutputDevice& device);

    // --- the clock ---
    void SetClock(TClock clock);
    void SetSpeed(double virtualPerWall);
    // Manual clock: runs the devices for ms of virtual time; returns when that time is reached
    // and its callbacks have been delivered.
    void Advance(int ms);
    // Waits (wall clock, at most wallTimeoutMs) until virtual time has reached `seconds`. Not a
    // wait through the layer: it does not let a LockStep clock move.
    bool WaitUntil(double seconds, int wallTimeoutMs);
    double Now() const;  // virtual seconds

    // --- behaviour, from now on ---
    void SetOutputRatePpm(int device, double ppm);
    void SetOutputStalled(int device, bool stalled);
    void SetInputFaults(int device, const TSimFaults& faults);
    void SetOutputFaults(int device, const TSimFaults& faults);
    // The device's stream errors out now, as when it is unplugged: a Failed notice with code,
    // then nothing comes back from it and later calls on its handle fail (closing still works).
    void FailInput(int device, int32_t code = WaveNoDriver);
    void FailOutput(int device, int32_t code = WaveNoDriver);

    // --- what happened ---
    TSimInputStats InputStats(int device) const;
    TSimOutputStats OutputStats(int device) const;
    // Everything the output played since it was added (stereo, interleaved, at its play rate).
    std::vector<int16_t> Played(int device) const;
    std::vector<TSimGap> Gaps(int device) const;

    // --- TWaveAudio ---
    int InputDeviceCount() override;
    int32_t InputDeviceName(int device, std::string& name) override;
    int OutputDeviceCount() override;
    int32_t OutputDeviceName(int device, std::string& name) override;
    int32_t OpenInput(std::unique_ptr<TWaveIn>& handle, int device, const TWaveFormat& format,
                      TWaveCallback callback, void* instance) override;
    int32_t OpenOutput(std::unique_ptr<TWaveOut>& handle, int device, const TWaveFormat& format,
                       TWaveCallback callback, void* instance) override;
    void SleepMs(int ms) override;
    int WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs) override;

  private:
    class SimHandle;
    class SimIn;
    class SimOut;
    friend class SimHandle;
    friend class SimIn;
    friend class SimOut;

    struct Notice {
        TWaveCallback callback;
        void* instance;
        TWaveNotice notice;
        TWaveHeader* header;
        int32_t code;
    };
    struct InDev {
        TSimInputDevice config;
        TSimFaults faults;
        TSimInputStats stats;
        bool open = false, started = false, failed = false;
        TWaveCallback callback = nullptr;
        void* instance = nullptr;
        double rate = 0.0;  // frames per virtual second
        std::deque<TWaveHeader*> queue;
        int64_t headStart = -1;  // frame index the head buffer begins with; -1 not begun
        int64_t lostFrom = -1;   // first frame lost for want of a buffer; -1 none
    };
    struct OutDev {
        TSimOutputDevice config;
        TSimFaults faults;
        TSimOutputStats stats;
        bool open = false, paused = true, stalled = false, failed = false;
        TWaveCallback callback = nullptr;
        void* instance = nullptr;
        double rate = 0.0;  // frames per virtual second, ppm included
        int factor = 1;     // 2 while upsampling
        std::deque<TWaveHeader*> queue;
        double consumed = 0.0;   // frames of the head buffer played (at the play rate)
        double gapFrames = 0.0;  // of the gap in progress
        bool inGap = false;
        int64_t lastNs = 0;  // virtual time consumption was last brought up to date
        TUpsampler2 upsampler;
        std::vector<int16_t> played;
        std::vector<TSimGap> gaps;
    };
    struct Sleeper {
        int64_t deadline;
        bool woken = false;
    };

    void Run();
    int64_t NextEventNs() const;
    void AdvanceTo(int64_t ns, std::vector<Notice>& notices, std::vector<Sleeper*>& wake);
    void UpdateOutput(OutDev& d, int64_t ns, std::vector<Notice>& notices);
    void CloseGap(OutDev& d);
    void BeginHeadIfStarted(InDev& d);
    int64_t FrameAt(const InDev& d, int64_t ns) const;
    static void Deliver(const std::vector<Notice>& notices);

    // Handle operations (under no lock on entry).
    int32_t InPrepare(int device, TWaveHeader& h);
    int32_t Unprepare(int device, TWaveHeader& h);  // either direction
    int32_t InAddBuffer(int device, TWaveHeader& h);
    int32_t InStart(int device);
    int32_t InStop(int device);
    int32_t InReset(int device);
    int32_t InClose(int device);
    int32_t OutPrepare(int device, TWaveHeader& h);
    int32_t OutWrite(int device, TWaveHeader& h);
    int32_t OutPause(int device);
    int32_t OutRestart(int device);
    int32_t OutReset(int device);
    int32_t OutClose(int device);

    // What both directions do alike (m_ held unless said): refuse a bad header or an injected
    // Prepare fault, or mark it prepared; the result that a buffer to queue gets at once
    // (failed device, injected AddBuffer fault, unprepared, queued already), none when it is to
    // be queued; hand a buffer back as played or filled; hand back a whole queue with a notice
    // each; detach the callback of a device being closed (and its undelivered failure notice),
    // then, with m_ no longer held, wake the driver and tell the detached callback.
    struct Detached {
        TWaveCallback callback = nullptr;
        void* instance = nullptr;
    };
    static int32_t PrepareHeader(const TSimFaults& faults, TWaveHeader& h);
    static std::optional<int32_t> RefuseQueueing(bool failed, TSimFaults& faults, uint32_t flags);
    static void MarkDone(TWaveHeader& h);
    static void ReturnQueue(std::deque<TWaveHeader*>& queue, TWaveCallback callback, void* instance,
                            TWaveNotice notice, std::vector<Notice>& notices);
    Detached DetachLocked(TWaveCallback& callback, void* instance);
    // Waits (m_ held through `lock`) until the clock's thread has handed its batch of notices over.
    void WaitForDeliveryLocked(std::unique_lock<std::mutex>& lock);
    void Closed(const Detached& detached);

    void WakeDriver();
    void WakeDriverLocked();  // m_ held
    enum class DriverWait { None, ForChange, ForLockStep };

    mutable std::mutex m_;
    std::condition_variable cv_;      // the layer's thread waits on it
    std::condition_variable timeCv_;  // sleepers and Advance wait on it
    // The clock's thread hands a batch of notices to the callbacks outside the lock; a close
    // waits for that batch, so that nothing reaches a callback once its close has returned.
    bool delivering_ = false;
    std::condition_variable deliveredCv_;
    DriverWait driverWait_ = DriverWait::None;
    TOptions options_;
    std::vector<InDev> inputs_;
    std::vector<OutDev> outputs_;
    std::vector<Notice> deferred_;  // failure notices, delivered by the layer's thread
    std::list<Sleeper*> sleepers_;
    int64_t now_ = 0;    // virtual ns
    int idle_ = 0;       // threads waiting or sleeping through the layer
    int delivered_ = 0;  // filled input buffers not yet queued again
    int64_t manualTarget_ = 0;
    bool manualReached_ = true;
    std::optional<std::chrono::steady_clock::time_point> blockedSince_;
    std::chrono::steady_clock::time_point anchorWall_;
    int64_t anchorVirtual_ = 0;
    bool shutdown_ = false;
    std::thread thread_;
};
