#include "platform/WaveAudioPortAudio.h"

#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Buffers handed from one thread to the PortAudio callback: single producer (the owner's
// thread of the moment), single consumer (the callback; the owner's thread once the callback
// has stopped for good). Lock-free; 128 places hold the 64 buffers of a direction with room to
// spare.
class HeaderQueue {
  public:
    bool Push(TWaveHeader* h) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= Size) return false;
        slots_[tail % Size] = h;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    TWaveHeader* Front() const {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        return slots_[head % Size];
    }
    void Pop() {
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    bool Empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }

  private:
    static constexpr uint32_t Size = 128;
    std::array<TWaveHeader*, Size> slots_{};
    std::atomic<uint32_t> head_{0}, tail_{0};
};

void MarkDone(TWaveHeader& h) {
    h.Flags.store((h.Flags.load(std::memory_order_relaxed) & ~WaveHeaderInQueue) | WaveHeaderDone,
                  std::memory_order_release);
}

int32_t FromPaError(PaError e) {
    switch (e) {
        case paNoError:
            return WaveOk;
        case paInvalidDevice:
            return WaveBadDeviceId;
        case paDeviceUnavailable:
            return WaveAllocated;
        case paInsufficientMemory:
            return WaveNoMemory;
        case paInvalidSampleRate:
        case paSampleFormatNotSupported:
        case paInvalidChannelCount:
        case paBadIODeviceCombination:
            return WaveBadFormat;
        case paNotInitialized:
            return WaveNoDriver;
        default:
            return WaveError;
    }
}

bool IsFormatError(PaError e) {
    return e == paInvalidSampleRate || e == paSampleFormatNotSupported ||
           e == paInvalidChannelCount;
}

// The result of opening a device. A device the system cannot open for a reason of its own (an
// unplugged card: ALSA's "no such device"; a sound server without that source or sink: an I/O
// error) is a device that is not there, not a format it refuses.
int32_t FromOpenError(PaError e) {
    return e == paUnanticipatedHostError ? WaveBadDeviceId : FromPaError(e);
}

int32_t Prepare(TWaveHeader& h) {
    if (h.Data == nullptr || h.BufferLength == 0 || h.BufferLength % 4 != 0)
        return WaveInvalidParam;
    h.Flags.store(WaveHeaderPrepared, std::memory_order_release);
    return WaveOk;
}

int32_t Unprepare(TWaveHeader& h) {
    const uint32_t flags = h.Flags.load(std::memory_order_acquire);
    if ((flags & WaveHeaderInQueue) != 0) return WaveStillPlaying;
    h.Flags.store(flags & ~WaveHeaderPrepared, std::memory_order_release);
    return WaveOk;
}

// PortAudio is one per process, and so is the count of calls given up on.
const std::shared_ptr<std::atomic<int>>& Stuck() {
    static const auto stuck = std::make_shared<std::atomic<int>>(0);
    return stuck;
}

// PortAudio keeps one list of open streams for the process and changes it, without a lock of its
// own, in Pa_OpenStream, Pa_CloseStream, Pa_Initialize and Pa_Terminate (which closes what the
// list holds). Those calls run on RunBounded's helpers, and helpers given up on run theirs when
// the sound system lets them go: two streams abandoned while a server was frozen close together
// when it wakes up. Unlocked, the two removals lose one another and leave a freed stream in the
// list for the next Pa_Terminate. Every such call holds this lock. A helper stuck inside one
// holds it too, so the next such call waits for it as well: its caller gives up on it at its
// limit as on any stuck call. Never destroyed: helpers still running at exit may take it.
std::mutex& LibraryLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

PaError CloseLocked(PaStream* stream) {
    std::lock_guard<std::mutex> hold(LibraryLock());
    return Pa_CloseStream(stream);
}

// A PortAudio call on a stream, within the layer's limit: the shorter one while another call is
// stuck, since the sound system that holds it is most likely holding this one as well.
bool Bounded(std::function<void()> call, std::function<void()> late = {},
             int limitMs = TPortAudioWave::CallLimitMs) {
    const int limit =
        Stuck()->load(std::memory_order_acquire) > 0 ? TPortAudioWave::StuckLimitMs : limitMs;
    return RunBounded(limit, std::move(call), std::move(late), Stuck());
}

// ALSA prints every device it fails to probe, and JACK every server it cannot reach: a hundred
// and more lines on every start, none of which concerns the receiver (a device it cannot open is
// reported by the layer's result codes). Looked up at run time: PortAudio brings the libraries
// in, and a PortAudio built without JACK has no JACK to silence.
extern "C" void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void QuietJack(const char*) {}

void QuietSoundLibraries() {
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using JackHandler = void (*)(const char*);
    if (void* set = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))
        reinterpret_cast<int (*)(AlsaHandler)>(set)(&QuietAlsa);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        if (void* set = dlsym(RTLD_DEFAULT, name))
            reinterpret_cast<void (*)(JackHandler)>(set)(&QuietJack);
    }
}

// What a stream shares with PortAudio's threads and with a helper thread that may outlive the
// handle (held by shared_ptr): the owner's callback, the queue, the flags.
struct StreamCore {
    StreamCore(TWaveCallback c, void* i) : callback(c), instance(i) {}
    TWaveCallback callback;
    void* instance;
    HeaderQueue queue;
    std::atomic<bool> expectStop{true}, failed{false};

    // The callbacks run between Enter and Leave, and not at all once the handle has been given
    // up: Abandon returns when no callback is inside and none will enter again. (Sequentially
    // consistent: each side stores its flag before it loads the other's.)
    bool Enter() {
        inCallback_.store(true);
        if (!abandoned_.load()) return true;
        inCallback_.store(false);
        return false;
    }
    void Leave() { inCallback_.store(false); }
    void Abandon() {
        abandoned_.store(true);
        while (inCallback_.load()) std::this_thread::yield();
    }
    void Notify(TWaveNotice notice, TWaveHeader* h, int32_t code) {
        if (callback != nullptr) callback(instance, notice, h, code);
    }
    // PortAudio's finished callback: a stream that stops without being asked has failed.
    void Finished() {
        if (!Enter()) return;
        if (!expectStop.load(std::memory_order_acquire)) {
            failed.store(true, std::memory_order_release);
            Notify(TWaveNotice::Failed, nullptr, WaveNoDriver);
        }
        Leave();
    }

  private:
    std::atomic<bool> inCallback_{false}, abandoned_{false};
};

struct InCore : StreamCore {
    using StreamCore::StreamCore;
    static constexpr TWaveNotice DoneNotice = TWaveNotice::Data;
    static constexpr bool Input = true;
    std::atomic<bool> capturing{false}, refillHead{false};
    uint32_t headFill = 0;  // callback's: frames in the head buffer

    // Before a reset: no more frames into the buffers. After it (no callback running): the head
    // buffer is filled from its start.
    void Halt() { capturing.store(false, std::memory_order_release); }
    void Rewind() { headFill = 0; }

    // The callback's work: the device's frames into the queued buffers.
    void Transfer(const void* input, void*, unsigned long frames) {
        const auto* in = static_cast<const int16_t*>(input);
        if (in == nullptr || !capturing.load(std::memory_order_acquire)) return;
        if (refillHead.exchange(false, std::memory_order_acq_rel)) headFill = 0;
        while (frames > 0) {
            TWaveHeader* h = queue.Front();
            if (h == nullptr) return;  // no buffer queued: these frames are lost
            const uint32_t capacity = h->BufferLength / 4;
            const uint32_t n =
                std::min<uint32_t>(capacity - headFill, static_cast<uint32_t>(frames));
            std::memcpy(h->Data + 4 * headFill, in, 4 * static_cast<size_t>(n));
            in += 2 * n;
            frames -= n;
            headFill += n;
            if (headFill == capacity) {
                headFill = 0;
                h->BytesRecorded.store(h->BufferLength, std::memory_order_relaxed);
                queue.Pop();
                MarkDone(*h);
                Notify(TWaveNotice::Data, h, WaveOk);
            }
        }
    }
};

struct OutCore : StreamCore {
    OutCore(TWaveCallback c, void* i, bool up) : StreamCore(c, i), upsample(up) {}
    static constexpr TWaveNotice DoneNotice = TWaveNotice::Done;
    static constexpr bool Input = false;
    const bool upsample;
    std::atomic<bool> paused{false};
    // The callback's own state.
    uint32_t headPos = 0;  // frames of the head buffer played
    TUpsampler2 upsampler;
    std::array<int16_t, 4> stage{};
    int staged = 0;

    // Before a reset: nothing to do. After it (no callback running): the next buffer plays from
    // its start, without what the upsampler held.
    void Halt() {}
    void Rewind() {
        headPos = 0;
        staged = 0;
        upsampler.Reset();
    }

    // One source frame from the head buffer, or silence while paused or with nothing queued.
    void NextSourceFrame(int16_t* frame) {
        TWaveHeader* h = paused.load(std::memory_order_acquire) ? nullptr : queue.Front();
        if (h == nullptr) {
            frame[0] = frame[1] = 0;
            return;
        }
        std::memcpy(frame, h->Data + 4 * headPos, 4);
        if (++headPos == h->BufferLength / 4) {
            headPos = 0;
            queue.Pop();
            MarkDone(*h);
            Notify(TWaveNotice::Done, h, WaveOk);
        }
    }
    // The callback's work: the queued buffers (or silence) to the device.
    void Transfer(const void*, void* output, unsigned long frames) {
        auto* out = static_cast<int16_t*>(output);
        for (unsigned long f = 0; f < frames; ++f) {
            if (!upsample) {
                NextSourceFrame(out + 2 * f);
                continue;
            }
            if (staged == 0) {
                int16_t source[2];
                NextSourceFrame(source);
                upsampler.Process(source, 1, stage.data());
                staged = 2;
            }
            const int at = 2 - staged;
            out[2 * f] = stage[2 * at];
            out[2 * f + 1] = stage[2 * at + 1];
            --staged;
        }
    }
};

// PortAudio's callbacks, for either core: none works once the handle has been given up (an
// output then plays silence until PortAudio has stopped).
template <class Core>
int StreamCallback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    auto* core = static_cast<Core*>(user);
    if (!core->Enter()) {
        if (output != nullptr) std::memset(output, 0, 4 * static_cast<size_t>(frames));
        return paAbort;
    }
    core->Transfer(input, output, frames);
    core->Leave();
    return paContinue;
}

template <class Core>
void FinishedCallback(void* user) {
    static_cast<Core*>(user)->Finished();
}

}  // namespace

// --- both directions
// ------------------------------------------------------------------------------

// The owner's side of a stream: the PortAudio calls that may wait for the device, each within
// the limit, and what giving up on one means.
template <class Core, class Base>
class PaHandle : public Base {
  public:
    ~PaHandle() override {
        if (open_) {
            Reset();
            Close();
        }
    }
    int32_t Prepare(TWaveHeader& h) override { return ::Prepare(h); }
    int32_t Unprepare(TWaveHeader& h) override { return ::Unprepare(h); }
    int32_t Close() override {
        if (!open_) return WaveInvalidHandle;
        if (!core_->queue.Empty()) return WaveStillPlaying;
        int32_t result = WaveOk;
        if (stream_ != nullptr) {
            core_->expectStop.store(true, std::memory_order_release);
            PaStream* stream = stream_;
            auto core = core_;
            stream_ = nullptr;
            running_ = false;
            --openStreams_;
            if (!Bounded([stream, core] { CloseLocked(stream); })) {
                core_->Abandon();
                result = WaveNoDriver;
            }
        }
        open_ = false;
        core_->Notify(TWaveNotice::Close, nullptr, WaveOk);
        return result;
    }
    // Stops the stream and hands every queued buffer back with its notice.
    int32_t Reset() override {
        core_->Halt();
        const int32_t result = AbortStream(true);
        core_->Rewind();  // the callback has stopped (or will never run again)
        GiveBack(true);
        return result;
    }

  protected:
    PaHandle(int& openStreams, std::shared_ptr<Core> core)
        : openStreams_(openStreams), core_(std::move(core)) {}

    // Opens the stream (of the core's direction) at `rate`, within the limit; when `check`, first
    // asks whether the device takes that format (and fails with PortAudio's reason when not).
    int32_t OpenStream(const PaStreamParameters& parameters, double rate, PaStreamFlags flags,
                       bool check) {
        struct Result {
            PaStream* stream = nullptr;
            PaError error = paNoError;
        };
        auto result = std::make_shared<Result>();
        auto core = core_;
        const auto open = [result, core, parameters, rate, flags, check] {
            const PaStreamParameters* in = Core::Input ? &parameters : nullptr;
            const PaStreamParameters* out = Core::Input ? nullptr : &parameters;
            if (check) {
                if (const PaError e = Pa_IsFormatSupported(in, out, rate);
                    e != paFormatIsSupported) {
                    result->error = e;
                    return;
                }
            }
            std::lock_guard<std::mutex> hold(LibraryLock());
            result->error =
                Pa_OpenStream(&result->stream, in, out, rate, paFramesPerBufferUnspecified, flags,
                              &StreamCallback<Core>, core.get());
            if (result->error != paNoError) {
                result->stream = nullptr;
                return;
            }
            Pa_SetStreamFinishedCallback(result->stream, &FinishedCallback<Core>);
        };
        // A late open leaves a stream nobody has: closed at once. Its callbacks never ran, as it
        // was never started.
        if (!Bounded(
                open,
                [result] {
                    if (result->stream != nullptr) CloseLocked(result->stream);
                },
                TPortAudioWave::OpenLimitMs)) {
            return WaveNoDriver;
        }
        if (result->error != paNoError) return FromOpenError(result->error);
        stream_ = result->stream;
        open_ = true;
        ++openStreams_;
        return WaveOk;
    }
    int32_t StartStream() {
        if (lost_ || core_->failed.load(std::memory_order_acquire)) return WaveNoDriver;
        if (running_) return WaveOk;
        core_->expectStop.store(false, std::memory_order_release);
        const std::optional<PaError> error = CallStream(&Pa_StartStream);
        if (!error) {
            Lose(false);
            return WaveNoDriver;
        }
        if (*error != paNoError) return FromPaError(*error);
        running_ = true;
        return WaveOk;
    }
    // Stops the stream at once; the callback has returned for good when this returns WaveOk.
    int32_t AbortStream(bool notify) {
        if (lost_) return WaveNoDriver;
        if (!running_) return WaveOk;
        core_->expectStop.store(true, std::memory_order_release);
        if (!CallStream(&Pa_AbortStream)) {
            Lose(notify);
            return WaveNoDriver;
        }
        running_ = false;
        return WaveOk;
    }
    // Every queued buffer back to the owner, done (with notices when `notify`). Only while no
    // callback can run: the stream stopped, or given up.
    void GiveBack(bool notify) {
        while (TWaveHeader* h = core_->queue.Front()) {
            core_->queue.Pop();
            MarkDone(*h);
            if (notify) core_->Notify(Core::DoneNotice, h, WaveOk);
        }
    }
    // Hands a prepared header to the callback (an input buffer comes back with BytesRecorded
    // set); `added` is false when it was queued already.
    int32_t Enqueue(TWaveHeader& h, bool& added) {
        added = false;
        if (Unusable()) return WaveNoDriver;
        const uint32_t flags = h.Flags.load(std::memory_order_acquire);
        if ((flags & WaveHeaderPrepared) == 0) return WaveUnprepared;
        if ((flags & WaveHeaderInQueue) != 0) return WaveOk;
        if constexpr (Core::Input) h.BytesRecorded.store(0, std::memory_order_relaxed);
        h.Flags.store((flags & ~WaveHeaderDone) | WaveHeaderInQueue, std::memory_order_release);
        if (!core_->queue.Push(&h)) {
            h.Flags.store(flags, std::memory_order_release);
            return WaveError;
        }
        added = true;
        return WaveOk;
    }
    // Hands `value` to the callback through `flag`; false (nothing set) when the handle is no
    // longer usable.
    bool Tell(std::atomic<bool>& flag, bool value) {
        if (Unusable()) return false;
        flag.store(value, std::memory_order_release);
        return true;
    }
    bool Unusable() const { return lost_ || core_->failed.load(std::memory_order_acquire); }

    int& openStreams_;
    std::shared_ptr<Core> core_;
    PaStream* stream_ = nullptr;
    bool open_ = false;     // between a successful open and Close
    bool running_ = false;  // the PortAudio stream is started
    bool lost_ = false;     // a call was given up on

  private:
    // `call` on the stream within the limit: its result, or none when it was given up on (the
    // stream is then the helper's, which closes it if the call ever returns).
    std::optional<PaError> CallStream(PaError (*call)(PaStream*)) {
        auto error = std::make_shared<PaError>(paNoError);
        PaStream* stream = stream_;
        auto core = core_;
        if (!Bounded([error, stream, core, call] { *error = call(stream); },
                     [stream, core] { CloseLocked(stream); })) {
            return std::nullopt;
        }
        return *error;
    }
    // A call that did not return in time: the stream is the helper's now. No callback runs from
    // here on.
    void Lose(bool notify) {
        core_->Abandon();
        lost_ = true;
        running_ = false;
        core_->failed.store(true, std::memory_order_release);
        if (stream_ != nullptr) {
            stream_ = nullptr;
            --openStreams_;
        }
        GiveBack(notify);
    }
};

// --- input ------------------------------------------------------------------------------------

class TPortAudioWave::PaIn final : public PaHandle<InCore, TWaveIn> {
  public:
    PaIn(TPortAudioWave& layer, TWaveCallback callback, void* instance)
        : PaHandle(layer.openStreams_, std::make_shared<InCore>(callback, instance)) {}

    int32_t Open(int paDevice, double rate, double latency) {
        PaStreamParameters in{};
        in.device = paDevice;
        in.channelCount = 2;
        in.sampleFormat = paInt16;
        in.suggestedLatency = latency;
        return OpenStream(in, rate, paNoFlag, true);
    }

    int32_t AddBuffer(TWaveHeader& h) override {
        bool added = false;
        return Enqueue(h, added);
    }
    int32_t Start() override {
        if (!Tell(core_->capturing, true)) return WaveNoDriver;
        return StartStream();
    }
    int32_t Stop() override {
        if (!Tell(core_->capturing, false)) return WaveNoDriver;
        core_->refillHead.store(true, std::memory_order_release);
        return AbortStream(false);
    }
};

// --- output -----------------------------------------------------------------------------------

class TPortAudioWave::PaOut final : public PaHandle<OutCore, TWaveOut> {
  public:
    PaOut(TPortAudioWave& layer, TWaveCallback callback, void* instance, bool upsample)
        : PaHandle(layer.openStreams_, std::make_shared<OutCore>(callback, instance, upsample)) {}

    // Opens at `rate` and starts the stream (it plays silence until buffers come).
    int32_t Open(const PaStreamParameters& out, double rate) {
        if (const int32_t r = OpenStream(out, rate, paClipOff, false); r != WaveOk) return r;
        return StartStream();
    }

    int32_t Write(TWaveHeader& h) override {
        bool added = false;
        if (const int32_t r = Enqueue(h, added); r != WaveOk || !added) return r;
        return StartStream();
    }
    int32_t Pause() override { return Tell(core_->paused, true) ? WaveOk : WaveNoDriver; }
    int32_t Restart() override {
        if (!Tell(core_->paused, false)) return WaveNoDriver;
        return StartStream();
    }
};

// --- the layer ----------------------------------------------------------------------------------

int TPortAudioWave::StuckCalls() { return Stuck()->load(std::memory_order_acquire); }

namespace {

// Starts PortAudio (ending it first when `restart`) within ListLimitMs: false when given up on,
// and then PortAudio is ended again if it ever starts. `started`: whether it started.
bool StartPortAudio(bool restart, bool& started) {
    auto ok = std::make_shared<bool>(false);
    if (!RunBounded(
            TPortAudioWave::ListLimitMs,
            [ok, restart] {
                std::lock_guard<std::mutex> hold(LibraryLock());
                if (restart) Pa_Terminate();
                *ok = Pa_Initialize() == paNoError;
            },
            [ok] {
                std::lock_guard<std::mutex> hold(LibraryLock());
                if (*ok) Pa_Terminate();
            },
            Stuck())) {
        return false;
    }
    started = *ok;
    return true;
}

}  // namespace

TPortAudioWave::TPortAudioWave() {
    QuietSoundLibraries();
    if (!StartPortAudio(false, initialised_)) {
        broken_ = true;
        return;
    }
    ReadLists();
}

TPortAudioWave::~TPortAudioWave() {
    if (!initialised_ || broken_ || StuckCalls() != 0) return;
    RunBounded(
        ListLimitMs,
        [] {
            std::lock_guard<std::mutex> hold(LibraryLock());
            Pa_Terminate();
        },
        {}, Stuck());
}

void TPortAudioWave::ReadLists() {
    inputs_.clear();
    outputs_.clear();
    if (!initialised_) return;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr || info->name == nullptr) continue;
        if (info->maxInputChannels > 0) inputs_.push_back({i, info->name});
        if (info->maxOutputChannels > 0) outputs_.push_back({i, info->name});
    }
}

bool TPortAudioWave::RefreshDevices() {
    // PortAudio reads its devices only when it starts; restarting it with a stream open (or a
    // call still inside it) would pull the library out from under that stream.
    if (broken_ || openStreams_ != 0 || StuckCalls() != 0) return false;
    if (!StartPortAudio(initialised_, initialised_)) {
        broken_ = true;
        initialised_ = false;
    }
    ReadLists();
    return initialised_;
}

const TPortAudioWave::Device* TPortAudioWave::Find(const std::vector<Device>& list, int device) {
    return device >= 0 && device < static_cast<int>(list.size()) ? &list[device] : nullptr;
}

int32_t TPortAudioWave::NameOf(const std::vector<Device>& list, int device, std::string& name) {
    const Device* d = Find(list, device);
    if (d == nullptr) return WaveBadDeviceId;
    name = d->name;
    return WaveOk;
}

int TPortAudioWave::InputDeviceCount() { return static_cast<int>(inputs_.size()); }

int32_t TPortAudioWave::InputDeviceName(int device, std::string& name) {
    return NameOf(inputs_, device, name);
}

int TPortAudioWave::OutputDeviceCount() { return static_cast<int>(outputs_.size()); }

int32_t TPortAudioWave::OutputDeviceName(int device, std::string& name) {
    return NameOf(outputs_, device, name);
}

int32_t TPortAudioWave::OpenInput(std::unique_ptr<TWaveIn>& handle, int device,
                                  const TWaveFormat& format, TWaveCallback callback,
                                  void* instance) {
    if (!initialised_) return WaveNoDriver;
    const Device* d = Find(inputs_, device);
    if (d == nullptr) return WaveBadDeviceId;
    if (const int32_t r = CheckWaveFormat(format); r != WaveOk) return r;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(d->index);
    if (info == nullptr) return WaveBadDeviceId;
    auto in = std::make_unique<PaIn>(*this, callback, instance);
    if (const int32_t r = in->Open(d->index, format.SamplesPerSec, info->defaultHighInputLatency);
        r != WaveOk) {
        return r;
    }
    handle = std::move(in);
    if (callback != nullptr) callback(instance, TWaveNotice::Open, nullptr, WaveOk);
    return WaveOk;
}

int32_t TPortAudioWave::OpenOutput(std::unique_ptr<TWaveOut>& handle, int device,
                                   const TWaveFormat& format, TWaveCallback callback,
                                   void* instance) {
    if (!initialised_) return WaveNoDriver;
    if (const int32_t r = CheckWaveFormat(format); r != WaveOk) return r;
    PaStreamParameters out{};
    if (device == WaveMapper) {
        out.device = Pa_GetDefaultOutputDevice();
        if (out.device == paNoDevice) return WaveBadDeviceId;
    } else {
        const Device* d = Find(outputs_, device);
        if (d == nullptr) return WaveBadDeviceId;
        out.device = d->index;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(out.device);
    if (info == nullptr) return WaveBadDeviceId;
    out.channelCount = 2;
    out.sampleFormat = paInt16;
    out.suggestedLatency = info->defaultHighOutputLatency;
    // Which rate the device takes: asking opens it, so this waits for the device as well.
    struct Probe {
        PaError nominal = paNoError, doubled = paNoError;
    };
    auto probe = std::make_shared<Probe>();
    const double rate = format.SamplesPerSec;
    if (!Bounded(
            [probe, out, rate] {
                probe->nominal = Pa_IsFormatSupported(nullptr, &out, rate);
                if (IsFormatError(probe->nominal))
                    probe->doubled = Pa_IsFormatSupported(nullptr, &out, 2 * rate);
            },
            {}, OpenLimitMs)) {
        return WaveNoDriver;
    }
    bool upsample = false;
    if (probe->nominal != paFormatIsSupported) {
        // A device that is not there is not a format it refuses.
        if (!IsFormatError(probe->nominal)) return FromOpenError(probe->nominal);
        if (probe->doubled != paFormatIsSupported) {
            return IsFormatError(probe->doubled) ? WaveBadFormat : FromOpenError(probe->doubled);
        }
        upsample = true;
    }
    auto stream = std::make_unique<PaOut>(*this, callback, instance, upsample);
    if (const int32_t r = stream->Open(out, upsample ? 2 * rate : rate); r != WaveOk) return r;
    handle = std::move(stream);
    if (callback != nullptr) callback(instance, TWaveNotice::Open, nullptr, WaveOk);
    return WaveOk;
}
