// Sound card input and output: the dongle's I/Q stream in (two channels of 16-bit samples at
// 192000 frames per second), the demodulated audio out (two channels, 16 bits, 24000 frames
// per second), each through 64 buffers of 512 frames on the wave-audio layer.
//
// Input: the layer fills the queued buffers in turn; its callback counts each filled one in
// InPending and signals DataReadyEvent; the input thread takes the filled buffers in order
// (TakeInputBuffer) and hands each back at once (RequeueInput), so the device nearly always has
// 64 buffers to fill (171 ms). Output: the input thread claims a free buffer (TakeOutputBuffer),
// fills it and queues it (QueueOutput); the callback frees it when it has played and counts it
// out of OutQueued. The output is opened paused and starts once six buffers (128 ms) are queued.
//
// Devices are chosen by name. The layer's device lists are read again only by a device search
// (FindSoundDevices, OutputDeviceNames) and by RefreshDevices, which the run control calls
// before a run's first object exists; never by an open, so never on the input thread. Each open
// finds its device in the lists by name: the dongle under InCardName, the output card under
// OutCardName (the numbers InDevice and OutDevice are kept where the name still matches), and
// a card that is not there any more is reported as "Bad SoundCard Device".
//
// Watchdog: while the input is started, the input thread calls WatchInput on every wake-up
// (and at least every WatchNapMs). After StallNaps quiet naps without a filled buffer it sets
// InputStalled (the status shows NoSamplesText) and stops the device, then starts it for
// ProbeNaps naps out of every RestNaps + ProbeNaps, until buffers come again: the run goes on
// and the first buffers clear InputStalled. (A stopped device costs nothing; one started on a
// source that sends nothing can keep the sound system's capture thread polling flat out.)
//
// Threads: FindSoundDevices, RefreshDevices, the opens and the closes run on the thread that
// runs the receiver (the GUI thread; the input thread during its overrun recovery, while the
// GUI thread leaves the devices alone); TakeInputBuffer, RequeueInput, TakeOutputBuffer,
// QueueOutput, DrainOutput and WatchInput on the input thread (DrainOutput also on the GUI
// thread while the input thread is idle). The callbacks run on the layer's threads and only
// touch the counters, the flags, the header user fields and DataReadyEvent.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/Sdr.h"
#include "engine/RunFlags.h"
#include "platform/Shared.h"
#include "platform/WaveAudio.h"

// The extensible 16-bit PCM format at `rate` frames per second for `channels` channels, as
// both directions use it: extra size 40 (the size of the whole extended structure), all bits
// valid, the channel mask from the channel count (bit 1 for one channel, then bit 2 for two or
// more, bit 4 for three or more ... bit 32 for six or more).
TWaveFormat MakeSoundFormat(uint32_t rate, uint16_t channels);
uint32_t ChannelMaskFor(int channels);

// The memory of the sound buffers: two regions of 65 x 2048 bytes (input, output), zeroed and
// locked into memory where the system allows it (no failure when it does not). Allocated once,
// kept until the object goes.
class TSoundBuffers {
  public:
    static constexpr int RegionBuffers = 65;
    static constexpr int BufferBytes = 2048;
    static constexpr std::size_t RegionBytes = RegionBuffers * BufferBytes;  // 133120

    TSoundBuffers() = default;
    ~TSoundBuffers();
    TSoundBuffers(const TSoundBuffers&) = delete;
    TSoundBuffers& operator=(const TSoundBuffers&) = delete;

    // True when the memory exists (now or from an earlier call).
    bool Allocate();
    bool Allocated() const { return input_ != nullptr; }
    bool Locked() const { return locked_; }
    uint8_t* Input(int index) const {
        return input_ + static_cast<std::size_t>(index) * BufferBytes;
    }
    uint8_t* Output(int index) const {
        return output_ + static_cast<std::size_t>(index) * BufferBytes;
    }

  private:
    uint8_t* input_ = nullptr;
    uint8_t* output_ = nullptr;
    bool locked_ = false;
};

// The objects the sound layer works with; all of them outlive it.
struct TSoundLinks {
    TWaveAudio& Wave;
    TSDR& SDR;      // InDevice, OutDevice, InCardName, OutCardName, InPending, OutQueued
    TRunFlags& SW;  // DataReadyEvent, RecordBits, RestartChain
};

class TSoundIO {
  public:
    static constexpr int BufferCount = 64;
    static constexpr int BufferBytes = TSoundBuffers::BufferBytes;
    static constexpr int BufferFrames = BufferBytes / 4;  // 512 stereo 16-bit frames
    static constexpr uint32_t InputRate = 192000;
    static constexpr uint32_t AudioRate = 24000;
    static constexpr int StartThreshold = 5;  // the output starts when more are queued
    // DrainOutput gives up when no buffer has finished playing for this long.
    static constexpr int DrainPatienceMs = 1000;
    static constexpr int DrainNapMs = 64;
    static constexpr const char* DongleDeviceName = "FUNcube Dongle V2.0";
    // The watchdog's pace, in naps of the input thread's wait.
    static constexpr int WatchNapMs = 100;
    static constexpr int StallNaps = 5;  // 0.5 s without a buffer: the dongle sends nothing
    static constexpr int RestNaps = 4;   // stopped, then ...
    static constexpr int ProbeNaps = 1;  // ... started, waiting for samples
    static constexpr const char* NoSamplesText = "no samples from the dongle";

    explicit TSoundIO(const TSoundLinks& links);
    // Closes a device still open.
    ~TSoundIO();
    TSoundIO(const TSoundIO&) = delete;
    TSoundIO& operator=(const TSoundIO&) = delete;

    // Finds the dongle's input (unless playbackOnly, the program running without a dongle) and
    // the configured output card. selectOutputCard shows the output card window modally; it is
    // called when OutCardName is empty or matches no device. False when a device list is empty
    // or a name cannot be read, and after the fatal "not found" message.
    bool FindSoundDevices(bool playbackOnly, const std::function<void()>& selectOutputCard);
    // The output devices' names, in device order (a name that cannot be read is left out, as
    // are the devices after it). Reads the lists again first, when no device is open.
    std::vector<std::string> OutputDeviceNames();
    // Reads the layer's device lists again (see the top of this file); false when the layer
    // kept the old ones (a device is open, or the sound system is not answering).
    bool RefreshDevices() { return links_.Wave.RefreshDevices(); }

    // Open and close. The opens report failures themselves (FatalError, or the system's text
    // under "Audio input error" / "Audio output error") and return false. A failed OpenOutput
    // closes the input again.
    bool OpenInput();
    void CloseInput();
    bool OpenOutput();
    void CloseOutput();
    // The input device's start and stop (waveInStart / waveInStop): recording into the queued
    // buffers on and off.
    bool StartInput();
    void StopInput();

    // Input thread. The next filled input buffer, copied at 24-bit scale (16-bit sample x 256)
    // into i and q (512 each); false when none is filled (all 64 headers were looked at once).
    bool TakeInputBuffer(int& index, int32_t* i, int32_t* q);
    // Hands the buffer back to the device. False when that failed: reported as fatal, unless
    // the device has gone away (DeviceFailed), which the run handles.
    bool RequeueInput(int index);
    // A free output buffer (1024 16-bit words, left first), claimed; null when none is free or
    // the output is not open.
    int16_t* TakeOutputBuffer(int& index);
    // Queues a claimed buffer; starts the output when more than five are queued. False when
    // the device refused it (reported as for RequeueInput; the buffer is free again).
    bool QueueOutput(int index);
    // Plays the queue out: starts the output first if it has not started (fewer than six
    // buffers were ever queued), then sleeps 64 ms at a time while buffers are queued, at most
    // until none has finished for DrainPatienceMs, the device has failed, or *abandon is set;
    // then pauses the output, clears OutputStarted and sets RestartChain.
    void DrainOutput(const Relaxed<bool>* abandon = nullptr);
    // The watchdog (see the top of this file); timedOut: the wait ended by its time limit.
    void WatchInput(bool timedOut);

    // A device whose stream has errored out during this open, or that refused a buffer because
    // it has gone away (WaveNoDriver).
    bool DeviceFailed() const { return InputFailure != WaveOk || OutputFailure != WaveOk; }

    TWaveAudio& Wave() { return links_.Wave; }
    const TWaveFormat& InputFormat() const { return inputFormat_; }
    const TWaveFormat& OutputFormat() const { return outputFormat_; }
    const TSoundBuffers& Buffers() const { return buffers_; }
    const TWaveHeader& InputHeader(int index) const { return inputHeaders_[index]; }
    const TWaveHeader& OutputHeader(int index) const { return outputHeaders_[index]; }

    // --- state of the sound layer ---
    Relaxed<bool> InputOpen{false};      // between the driver's open and close notices
    Relaxed<bool> InputClosing{false};   // buffer notices are ignored
    Relaxed<bool> OutputOpen{false};     // open, headers prepared
    Relaxed<bool> OutputClosing{false};  // done notices are ignored
    Relaxed<bool> OutputStarted{false};  // the paused output has been started
    Relaxed<bool> BuffersAllocated{false};
    Relaxed<int32_t> InputFailure{WaveOk};   // the input stream errored out with this code
    Relaxed<bool> InputStalled{false};       // started, but no samples come (the watchdog)
    Relaxed<int64_t> InputBuffersFilled{0};  // Data notices counted, for the watchdog
    Relaxed<int32_t> OutputFailure{WaveOk};
    // Where the search for a filled input buffer begins, and that index as it was after the last
    // buffer taken. Kept with the headers they index; the open notice sets both to 0.
    Relaxed<int32_t> NextInputIndex{0};
    Relaxed<int32_t> SearchStart{0};

  private:
    static void InputCallback(void* instance, TWaveNotice notice, TWaveHeader* header,
                              int32_t code);
    static void OutputCallback(void* instance, TWaveNotice notice, TWaveHeader* header,
                               int32_t code);
    bool AllocateBuffers();
    // The device to open, found by name in the lists as they are; -1: not there.
    int InputDeviceToOpen();
    int OutputDeviceToOpen();  // WaveMapper for the default output; -2: not there
    // A device call that failed with WaveNoDriver (gone away, or given up on as not answering),
    // or with any code when anyCode: recorded, and reported unless a failure of this open was
    // reported already.
    void NoteFailure(Relaxed<int32_t>& failure, const char* caption, int32_t code,
                     bool anyCode = false);
    void StartWatch();

    TSoundLinks links_;
    TSDR& sdr_;
    TRunFlags& sw_;
    const TWaveFormat inputFormat_;
    const TWaveFormat outputFormat_;
    TSoundBuffers buffers_;
    std::array<TWaveHeader, BufferCount> inputHeaders_{};
    std::array<TWaveHeader, BufferCount> outputHeaders_{};
    std::unique_ptr<TWaveIn> input_;
    std::unique_ptr<TWaveOut> output_;

    // --- the watchdog (input thread; reset by StartInput) ---
    enum class TWatch { Off, Watching, Resting, Probing };
    Relaxed<TWatch> watch_{TWatch::Off};
    Relaxed<int64_t> watchFilled_{0};  // InputBuffersFilled when last looked at
    Relaxed<int> quietNaps_{0};
};
