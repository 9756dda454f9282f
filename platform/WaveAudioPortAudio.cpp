#include "platform/WaveAudioPortAudio.h"

#include <portaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace {

// Buffers handed from one thread to the PortAudio callback: single producer (the owner's
// thread of the moment), single consumer (the callback). Lock-free; 128 places hold the 64
// buffers of a direction with room to spare.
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

}  // namespace

// --- input ------------------------------------------------------------------------------------

class TPortAudioWave::PaIn final : public TWaveIn {
  public:
    PaIn(TPortAudioWave& layer, TWaveCallback callback, void* instance)
        : layer_(layer), callback_(callback), instance_(instance) {}
    ~PaIn() override {
        if (stream_ != nullptr) {
            Reset();
            Close();
        }
    }

    int32_t Open(int paDevice, double rate, double latency) {
        PaStreamParameters in{};
        in.device = paDevice;
        in.channelCount = 2;
        in.sampleFormat = paInt16;
        in.suggestedLatency = latency;
        if (const PaError e = Pa_IsFormatSupported(&in, nullptr, rate); e != paFormatIsSupported) {
            return FromPaError(e);
        }
        const PaError e = Pa_OpenStream(&stream_, &in, nullptr, rate, paFramesPerBufferUnspecified,
                                        paNoFlag, &PaIn::StreamCallback, this);
        if (e != paNoError) {
            stream_ = nullptr;
            return FromPaError(e);
        }
        Pa_SetStreamFinishedCallback(stream_, &PaIn::FinishedCallback);
        ++layer_.openStreams_;
        return WaveOk;
    }

    int32_t Prepare(TWaveHeader& h) override { return ::Prepare(h); }
    int32_t Unprepare(TWaveHeader& h) override { return ::Unprepare(h); }
    int32_t AddBuffer(TWaveHeader& h) override {
        if (failed_.load(std::memory_order_acquire)) return WaveNoDriver;
        const uint32_t flags = h.Flags.load(std::memory_order_acquire);
        if ((flags & WaveHeaderPrepared) == 0) return WaveUnprepared;
        if ((flags & WaveHeaderInQueue) != 0) return WaveOk;
        h.BytesRecorded.store(0, std::memory_order_relaxed);
        h.Flags.store((flags & ~WaveHeaderDone) | WaveHeaderInQueue, std::memory_order_release);
        if (!queue_.Push(&h)) {
            h.Flags.store(flags, std::memory_order_release);
            return WaveError;
        }
        return WaveOk;
    }
    int32_t Start() override {
        if (failed_.load(std::memory_order_acquire)) return WaveNoDriver;
        capturing_.store(true, std::memory_order_release);
        if (!running_) {
            expectStop_.store(false, std::memory_order_release);
            const PaError e = Pa_StartStream(stream_);
            if (e != paNoError) return FromPaError(e);
            running_ = true;
        }
        return WaveOk;
    }
    int32_t Stop() override {
        if (failed_.load(std::memory_order_acquire)) return WaveNoDriver;
        capturing_.store(false, std::memory_order_release);
        refillHead_.store(true, std::memory_order_release);
        return WaveOk;
    }
    int32_t Reset() override {
        capturing_.store(false, std::memory_order_release);
        if (running_) {
            expectStop_.store(true, std::memory_order_release);
            Pa_AbortStream(stream_);  // the callback has returned for good when this returns
            running_ = false;
        }
        headFill_ = 0;
        while (TWaveHeader* h = queue_.Front()) {
            queue_.Pop();
            MarkDone(*h);
            if (callback_ != nullptr) callback_(instance_, TWaveNotice::Data, h, WaveOk);
        }
        return WaveOk;
    }
    int32_t Close() override {
        if (stream_ == nullptr) return WaveInvalidHandle;
        if (!queue_.Empty()) return WaveStillPlaying;
        expectStop_.store(true, std::memory_order_release);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        running_ = false;
        --layer_.openStreams_;
        if (callback_ != nullptr) callback_(instance_, TWaveNotice::Close, nullptr, WaveOk);
        return WaveOk;
    }

  private:
    static int StreamCallback(const void* input, void*, unsigned long frames,
                              const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        static_cast<PaIn*>(user)->Capture(static_cast<const int16_t*>(input), frames);
        return paContinue;
    }
    static void FinishedCallback(void* user) {
        auto* self = static_cast<PaIn*>(user);
        if (self->expectStop_.load(std::memory_order_acquire)) return;
        self->failed_.store(true, std::memory_order_release);
        if (self->callback_ != nullptr) {
            self->callback_(self->instance_, TWaveNotice::Failed, nullptr, WaveNoDriver);
        }
    }
    void Capture(const int16_t* in, unsigned long frames) {
        if (in == nullptr || !capturing_.load(std::memory_order_acquire)) return;
        if (refillHead_.exchange(false, std::memory_order_acq_rel)) headFill_ = 0;
        while (frames > 0) {
            TWaveHeader* h = queue_.Front();
            if (h == nullptr) return;  // no buffer queued: these frames are lost
            const uint32_t capacity = h->BufferLength / 4;
            const uint32_t n =
                std::min<uint32_t>(capacity - headFill_, static_cast<uint32_t>(frames));
            std::memcpy(h->Data + 4 * headFill_, in, 4 * static_cast<size_t>(n));
            in += 2 * n;
            frames -= n;
            headFill_ += n;
            if (headFill_ == capacity) {
                headFill_ = 0;
                h->BytesRecorded.store(h->BufferLength, std::memory_order_relaxed);
                queue_.Pop();
                MarkDone(*h);
                if (callback_ != nullptr) callback_(instance_, TWaveNotice::Data, h, WaveOk);
            }
        }
    }

    TPortAudioWave& layer_;
    TWaveCallback callback_;
    void* instance_;
    PaStream* stream_ = nullptr;
    bool running_ = false;  // owner's side: the PortAudio stream is started
    HeaderQueue queue_;
    std::atomic<bool> capturing_{false}, refillHead_{false}, expectStop_{true}, failed_{false};
    uint32_t headFill_ = 0;  // callback's: frames in the head buffer
};

// --- output -----------------------------------------------------------------------------------

class TPortAudioWave::PaOut final : public TWaveOut {
  public:
    PaOut(TPortAudioWave& layer, TWaveCallback callback, void* instance, bool upsample)
        : layer_(layer), callback_(callback), instance_(instance), upsample_(upsample) {}
    ~PaOut() override {
        if (stream_ != nullptr) {
            Reset();
            Close();
        }
    }

    int32_t Open(const PaStreamParameters& out, double rate) {
        const PaError e = Pa_OpenStream(&stream_, nullptr, &out, rate, paFramesPerBufferUnspecified,
                                        paClipOff, &PaOut::StreamCallback, this);
        if (e != paNoError) {
            stream_ = nullptr;
            return FromPaError(e);
        }
        Pa_SetStreamFinishedCallback(stream_, &PaOut::FinishedCallback);
        ++layer_.openStreams_;
        return StartStream();
    }

    int32_t Prepare(TWaveHeader& h) override { return ::Prepare(h); }
    int32_t Unprepare(TWaveHeader& h) override { return ::Unprepare(h); }
    int32_t Write(TWaveHeader& h) override {
        if (failed_.load(std::memory_order_acquire)) return WaveNoDriver;
        const uint32_t flags = h.Flags.load(std::memory_order_acquire);
        if ((flags & WaveHeaderPrepared) == 0) return WaveUnprepared;
        if ((flags & WaveHeaderInQueue) != 0) return WaveOk;
        h.Flags.store((flags & ~WaveHeaderDone) | WaveHeaderInQueue, std::memory_order_release);
        if (!queue_.Push(&h)) {
            h.Flags.store(flags, std::memory_order_release);
            return WaveError;
        }
        return running_ ? WaveOk : StartStream();
    }
    int32_t Pause() override {
        if (failed_.load(std::memory_order_acquire)) return WaveNoDriver;
        paused_.store(true, std::memory_order_release);
        return WaveOk;
    }
    int32_t Restart() override {
        if (failed_.load(std::memory_order_acquire)) return WaveNoDriver;
        paused_.store(false, std::memory_order_release);
        return running_ ? WaveOk : StartStream();
    }
    int32_t Reset() override {
        if (running_) {
            expectStop_.store(true, std::memory_order_release);
            Pa_AbortStream(stream_);
            running_ = false;
        }
        headPos_ = 0;
        staged_ = 0;
        upsampler_.Reset();
        while (TWaveHeader* h = queue_.Front()) {
            queue_.Pop();
            MarkDone(*h);
            if (callback_ != nullptr) callback_(instance_, TWaveNotice::Done, h, WaveOk);
        }
        return WaveOk;
    }
    int32_t Close() override {
        if (stream_ == nullptr) return WaveInvalidHandle;
        if (!queue_.Empty()) return WaveStillPlaying;
        expectStop_.store(true, std::memory_order_release);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        running_ = false;
        --layer_.openStreams_;
        if (callback_ != nullptr) callback_(instance_, TWaveNotice::Close, nullptr, WaveOk);
        return WaveOk;
    }

  private:
    int32_t StartStream() {
        if (failed_.load(std::memory_order_acquire)) return WaveNoDriver;
        expectStop_.store(false, std::memory_order_release);
        const PaError e = Pa_StartStream(stream_);
        if (e != paNoError) return FromPaError(e);
        running_ = true;
        return WaveOk;
    }
    static int StreamCallback(const void*, void* output, unsigned long frames,
                              const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        static_cast<PaOut*>(user)->Play(static_cast<int16_t*>(output), frames);
        return paContinue;
    }
    static void FinishedCallback(void* user) {
        auto* self = static_cast<PaOut*>(user);
        if (self->expectStop_.load(std::memory_order_acquire)) return;
        self->failed_.store(true, std::memory_order_release);
        if (self->callback_ != nullptr) {
            self->callback_(self->instance_, TWaveNotice::Failed, nullptr, WaveNoDriver);
        }
    }
    // One source frame from the head buffer, or silence while paused or with nothing queued.
    void NextSourceFrame(int16_t* frame) {
        TWaveHeader* h = paused_.load(std::memory_order_acquire) ? nullptr : queue_.Front();
        if (h == nullptr) {
            frame[0] = frame[1] = 0;
            return;
        }
        std::memcpy(frame, h->Data + 4 * headPos_, 4);
        if (++headPos_ == h->BufferLength / 4) {
            headPos_ = 0;
            queue_.Pop();
            MarkDone(*h);
            if (callback_ != nullptr) callback_(instance_, TWaveNotice::Done, h, WaveOk);
        }
    }
    void Play(int16_t* out, unsigned long frames) {
        for (unsigned long f = 0; f < frames; ++f) {
            if (!upsample_) {
                NextSourceFrame(out + 2 * f);
                continue;
            }
            if (staged_ == 0) {
                int16_t source[2];
                NextSourceFrame(source);
                upsampler_.Process(source, 1, stage_.data());
                staged_ = 2;
            }
            const int at = 2 - staged_;
            out[2 * f] = stage_[2 * at];
            out[2 * f + 1] = stage_[2 * at + 1];
            --staged_;
        }
    }

    TPortAudioWave& layer_;
    TWaveCallback callback_;
    void* instance_;
    bool upsample_;
    PaStream* stream_ = nullptr;
    bool running_ = false;
    HeaderQueue queue_;
    std::atomic<bool> paused_{false}, expectStop_{true}, failed_{false};
    // The callback's own state.
    uint32_t headPos_ = 0;  // frames of the head buffer played
    TUpsampler2 upsampler_;
    std::array<int16_t, 4> stage_{};
    int staged_ = 0;
};

// --- the layer ----------------------------------------------------------------------------------

TPortAudioWave::TPortAudioWave() {
    initialised_ = Pa_Initialize() == paNoError;
    if (initialised_) Refresh();
}

TPortAudioWave::~TPortAudioWave() {
    if (initialised_) Pa_Terminate();
}

void TPortAudioWave::Refresh() {
    inputs_.clear();
    outputs_.clear();
    lastRefresh_ = std::chrono::steady_clock::now();
    if (!initialised_) return;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info == nullptr || info->name == nullptr) continue;
        if (info->maxInputChannels > 0) inputs_.push_back({i, info->name});
        if (info->maxOutputChannels > 0) outputs_.push_back({i, info->name});
    }
}

void TPortAudioWave::RefreshIfIdle() {
    // Re-reading the lists means restarting PortAudio, which only works with no stream open;
    // a device search asks for both counts in a row, so once per second is enough.
    if (!initialised_ || openStreams_ != 0) return;
    if (std::chrono::steady_clock::now() - lastRefresh_ < std::chrono::seconds(1)) return;
    Pa_Terminate();
    initialised_ = Pa_Initialize() == paNoError;
    Refresh();
}

int TPortAudioWave::InputDeviceCount() {
    RefreshIfIdle();
    return static_cast<int>(inputs_.size());
}

int32_t TPortAudioWave::InputDeviceName(int device, std::string& name) {
    if (device < 0 || device >= static_cast<int>(inputs_.size())) return WaveBadDeviceId;
    name = inputs_[device].name;
    return WaveOk;
}

int TPortAudioWave::OutputDeviceCount() {
    RefreshIfIdle();
    return static_cast<int>(outputs_.size());
}

int32_t TPortAudioWave::OutputDeviceName(int device, std::string& name) {
    if (device < 0 || device >= static_cast<int>(outputs_.size())) return WaveBadDeviceId;
    name = outputs_[device].name;
    return WaveOk;
}

int32_t TPortAudioWave::OpenInput(std::unique_ptr<TWaveIn>& handle, int device,
                                  const TWaveFormat& format, TWaveCallback callback,
                                  void* instance) {
    if (!initialised_) return WaveNoDriver;
    if (device < 0 || device >= static_cast<int>(inputs_.size())) return WaveBadDeviceId;
    if (const int32_t r = CheckWaveFormat(format); r != WaveOk) return r;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(inputs_[device].index);
    if (info == nullptr) return WaveBadDeviceId;
    auto in = std::make_unique<PaIn>(*this, callback, instance);
    if (const int32_t r =
            in->Open(inputs_[device].index, format.SamplesPerSec, info->defaultHighInputLatency);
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
        if (device < 0 || device >= static_cast<int>(outputs_.size())) return WaveBadDeviceId;
        out.device = outputs_[device].index;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(out.device);
    if (info == nullptr) return WaveBadDeviceId;
    out.channelCount = 2;
    out.sampleFormat = paInt16;
    out.suggestedLatency = info->defaultHighOutputLatency;
    double rate = format.SamplesPerSec;
    bool upsample = false;
    if (Pa_IsFormatSupported(nullptr, &out, rate) != paFormatIsSupported) {
        if (Pa_IsFormatSupported(nullptr, &out, 2 * rate) != paFormatIsSupported)
            return WaveBadFormat;
        rate *= 2;
        upsample = true;
    }
    auto stream = std::make_unique<PaOut>(*this, callback, instance, upsample);
    if (const int32_t r = stream->Open(out, rate); r != WaveOk) return r;
    handle = std::move(stream);
    if (callback != nullptr) callback(instance, TWaveNotice::Open, nullptr, WaveOk);
    return WaveOk;
}
