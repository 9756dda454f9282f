// The wave-audio layer: what the receiver needs of the machine's sound cards.
//
// It keeps the semantics of the multimedia wave functions (waveIn..., waveOut...): numbered
// input and output devices with names, a device opened with an explicit format, buffers described
// by prepared headers and handed to the device one by one (an input buffer comes back filled with
// its done flag set, an output buffer comes back played), callbacks from the layer's own threads
// for open, data / done and close, start / stop / reset of an input, pause / restart / reset of an
// output, and result codes with a text for each.
//
// Two backends, chosen in code: TPortAudioWave (WaveAudioPortAudio.h: ALSA, and the sound server
// where one runs) for real cards, and TSimWaveAudio (WaveAudioSim.h: simulated devices on a
// virtual clock) for tests. Time goes through the layer as well (SleepMs, WaitForAny), so that a
// simulated device and the thread that feeds it share one clock.
//
// Threads: device lists, opens and closes on one thread at a time; a handle may be used from one
// thread at a time besides the layer's own. Callbacks arrive on the layer's threads and must do
// no more than count, flag and signal; they must not call back into the layer.
//
// Time limits: no call into the layer waits for a sound system that has stopped answering. A
// call that the device does not answer within the backend's limit is abandoned: it returns
// WaveNoDriver, the handle counts as failed (no more notices, later calls fail at once, closing
// returns at once) and every buffer it held is handed back with its done flag set.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/Sync.h"

// Result codes, numbered as the wave functions number them (the receiver's messages name 2, 4,
// 6, 7 and 32; other codes are reported with their number).
enum TWaveResult : int32_t {
    WaveOk = 0,
    WaveError = 1,        // unspecified error
    WaveBadDeviceId = 2,  // no device with that number
    WaveNotEnabled = 3,
    WaveAllocated = 4,  // the device is in use by another program
    WaveInvalidHandle = 5,
    WaveNoDriver = 6,  // no driver, or the device has gone away
    WaveNoMemory = 7,
    WaveNotSupported = 8,
    WaveInvalidFlag = 10,
    WaveInvalidParam = 11,
    WaveBadFormat = 32,     // the device cannot take this format
    WaveStillPlaying = 33,  // buffers are still queued
    WaveUnprepared = 34,    // the header has not been prepared
};

// The system's text for a result code, as the receiver shows it under "Audio input error" or
// "Audio output error".
std::string WaveErrorText(int32_t code);

// Output device -1: the system's default output.
constexpr int WaveMapper = -1;

// --- format ------------------------------------------------------------------------------------

constexpr uint16_t WaveFormatExtensibleTag = 0xFFFE;
constexpr uint16_t WaveFormatExtensibleExtra = 22;  // the least extra size an extensible format has
using TWaveGuid = std::array<uint8_t, 16>;
// {00000001-0000-0010-8000-00AA00389B71}, in the byte order of the structure.
extern const TWaveGuid WavePcmSubFormat;

// The extensible wave format, field for field.
struct TWaveFormat {
    uint16_t FormatTag = WaveFormatExtensibleTag;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t ExtraSize = 0;  // cbSize
    uint16_t ValidBitsPerSample = 0;
    uint32_t ChannelMask = 0;
    TWaveGuid SubFormat{};
};

// WaveOk when the layer can carry the format: the extensible tag with the PCM sub-format,
// 2 channels of 16-bit samples (all 16 bits valid), a channel mask of two speakers (or none),
// block alignment 4, bytes per second = 4 x frames per second, an extra size of at least 22 and a
// rate from 8000 to 384000 frames per second. WaveBadFormat otherwise.
int32_t CheckWaveFormat(const TWaveFormat& format);

// --- buffers -----------------------------------------------------------------------------------

constexpr uint32_t WaveHeaderDone = 0x01;      // the device has finished with the buffer
constexpr uint32_t WaveHeaderPrepared = 0x02;  // prepared for this device
constexpr uint32_t WaveHeaderInQueue = 0x10;   // handed to the device, not yet finished

// One buffer header. Data and BufferLength are set by the owner before Prepare and not changed
// while prepared. Flags pass the buffer between the owner and the device: the device sets Done
// with release order after its last access to the data, and the owner reads it with acquire
// order before it touches the data. User is the owner's, for the same kind of hand-over (release
// when giving the buffer up, acquire when claiming it).
struct TWaveHeader {
    uint8_t* Data = nullptr;
    uint32_t BufferLength = 0;  // bytes
    std::atomic<uint32_t> BytesRecorded{0};
    std::atomic<uintptr_t> User{0};
    std::atomic<uint32_t> Flags{0};

    bool IsDone() const { return (Flags.load(std::memory_order_acquire) & WaveHeaderDone) != 0; }
    // Back to the state of a fresh header (not prepared), pointing at data.
    void Reset(uint8_t* data, uint32_t length) {
        Data = data;
        BufferLength = length;
        BytesRecorded.store(0, std::memory_order_relaxed);
        User.store(0, std::memory_order_relaxed);
        Flags.store(0, std::memory_order_release);
    }
};

// What a device tells its owner.
enum class TWaveNotice {
    Open,    // the device has opened (delivered before the open call returns)
    Close,   // the device has closed (delivered before the close call returns)
    Data,    // input: the header's buffer is filled, its done flag set
    Done,    // output: the header's buffer has played, its done flag set
    Failed,  // the stream has stopped working (the device has gone away); code says why. No more
             // buffers come back from this handle; later calls on it fail.
};

// header is the buffer of a Data or Done notice, null for the others; code is WaveOk except
// for Failed. Called on a thread of the layer (Open and Close on the caller's).
using TWaveCallback = void (*)(void* instance, TWaveNotice notice, TWaveHeader* header,
                               int32_t code);

// An open input device. Destroying a handle that is still open closes it (reset first).
class TWaveIn {
  public:
    virtual ~TWaveIn() = default;
    virtual int32_t Prepare(TWaveHeader& header) = 0;
    virtual int32_t Unprepare(TWaveHeader& header) = 0;  // WaveStillPlaying while queued
    // Queues an empty buffer: clears its done flag and sets in-queue.
    virtual int32_t AddBuffer(TWaveHeader& header) = 0;
    // Starts recording into the queued buffers, in the order they were added. Frames that arrive
    // while no buffer is queued are lost.
    virtual int32_t Start() = 0;
    // Stops recording; the queued buffers stay queued (a partly filled one is filled anew after
    // the next Start), and the frames that arrive meanwhile are lost.
    virtual int32_t Stop() = 0;
    // Stops recording and returns every queued buffer with its done flag set (Data notices).
    virtual int32_t Reset() = 0;
    // WaveStillPlaying while buffers are queued.
    virtual int32_t Close() = 0;
};

// An open output device. Destroying a handle that is still open closes it (reset first).
class TWaveOut {
  public:
    virtual ~TWaveOut() = default;
    virtual int32_t Prepare(TWaveHeader& header) = 0;
    virtual int32_t Unprepare(TWaveHeader& header) = 0;  // WaveStillPlaying while queued
    // Queues a filled buffer for playing, after those queued before it.
    virtual int32_t Write(TWaveHeader& header) = 0;
    // Holds playing where it is (silence follows); Restart goes on from there.
    virtual int32_t Pause() = 0;
    virtual int32_t Restart() = 0;
    // Stops playing and returns every queued buffer with its done flag set (Done notices).
    virtual int32_t Reset() = 0;
    virtual int32_t Close() = 0;
};

class TWaveAudio {
  public:
    virtual ~TWaveAudio() = default;

    // Reads the device lists again, so that cards plugged in or removed since are seen; the
    // numbers of the devices may change. Only on the thread that opens and closes, and only
    // with no handle open: false (the lists stand as they were) while a handle is open, while an
    // abandoned call is still stuck in the sound system, or when the lists could not be read.
    // The counts and names never read the lists again by themselves.
    virtual bool RefreshDevices() { return true; }

    virtual int InputDeviceCount() = 0;
    virtual int32_t InputDeviceName(int device, std::string& name) = 0;
    virtual int OutputDeviceCount() = 0;
    virtual int32_t OutputDeviceName(int device, std::string& name) = 0;

    // Opens device (0 .. count - 1; for outputs also WaveMapper) with the format. On WaveOk the
    // handle is set and the Open notice has been delivered; otherwise the handle stays empty.
    virtual int32_t OpenInput(std::unique_ptr<TWaveIn>& handle, int device,
                              const TWaveFormat& format, TWaveCallback callback,
                              void* instance) = 0;
    virtual int32_t OpenOutput(std::unique_ptr<TWaveOut>& handle, int device,
                               const TWaveFormat& format, TWaveCallback callback,
                               void* instance) = 0;

    virtual std::string ErrorText(int32_t code) { return WaveErrorText(code); }

    // The clock the devices run on. SleepMs waits that many milliseconds of device time;
    // WaitForAny waits for one of the events as TEvent::WaitForAny does (timeoutMs in device
    // time, negative for none). The real backend uses the wall clock.
    virtual void SleepMs(int ms);
    virtual int WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs);
};

// Runs `call` on a helper thread of its own and waits for it at most limitMs of wall time. True
// when it returned within the limit. False when it did not: the caller gives up on it, and the
// helper goes on with `call`, then runs `late` (if any) on the same thread and ends; nothing
// waits for it. `stuck` (if any) counts the calls given up on that are still running: raised
// when the caller gives up, lowered after `late`. Whatever `call` and `late` use must stay valid
// until they return (hold it by shared_ptr); the caller must treat what the call works on as
// lost.
bool RunBounded(int limitMs, std::function<void()> call, std::function<void()> late = {},
                std::shared_ptr<std::atomic<int>> stuck = {});

// Doubles the rate of 16-bit stereo audio: a zero between every two frames, then a 63-tap
// half-band windowed-sinc low-pass at a quarter of the new rate, levels kept: passband flat
// within 0.1 dB to 0.4 of the old rate, images 60 dB down from 0.6. Used where a device
// refuses 24000 frames per second and plays 48000 instead. State carries from call to call.
// One thread at a time; no allocation.
class TUpsampler2 {
  public:
    static constexpr int Taps = 63;
    TUpsampler2();
    void Reset();
    // frames stereo frames in, 2 x frames out (in and out must not overlap).
    void Process(const int16_t* in, int frames, int16_t* out);

  private:
    std::array<float, Taps> kernel_{};
    static constexpr int History = (Taps + 1) / 2;  // input frames the kernel spans
    std::array<float, 2 * History> history_{};      // newest last, stereo interleaved
};
