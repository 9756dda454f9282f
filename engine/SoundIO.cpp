/*
 * Carries audio between the wave devices and the receiver in a fixed set of buffers that
 * circulate. An input buffer is filled by the device, counted in a callback, copied out by
 * TakeInputBuffer and handed back by RequeueInput; an output buffer is claimed by
 * TakeOutputBuffer, sent by QueueOutput and freed by a callback. The callbacks touch just flags
 * and counters and set DataReadyEvent, which leaves the work to the thread waiting on it. Opening
 * prepares the headers, and closing takes them back from the device before it releases the handle.
 * InputFailure and OutputFailure hold the failure code of their direction until the next open
 * clears them.
 */
#include "engine/SoundIO.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "platform/Messages.h"

namespace {

// Result of an open whose message has already been shown.
constexpr int32_t MessageShown = 9;

// The texts differ between input and output, so OpenResult takes one of these sets and serves both
// directions.
struct OpenMessages {
    const char* allocated;
    const char* badDevice;
    const char* noDriver;
    const char* noMemory;
    const char* badFormat;
    const char* unspecified;  // with the code
};

constexpr OpenMessages InputMessages{
    "Windows reports that your SoundCard is already in use by another program",
    "Bad SoundCard Device",
    "No SoundCard driver!",
    "Not Enough Memory for SoundCard",
    "Your SoundCard does not support this Wave Format",
    "Unspecified error in SoundStartIn, error code %d",
};

constexpr OpenMessages OutputMessages{
    "Windows reports that your SoundCard is already in use by another program",
    "Bad SoundCard Device",
    "No SoundCard driver!",
    "Not enough memory for SoundCard",
    "Your SoundCard does not Support this Wave Format",
    "Unspecified error in SoundStartOut, error code %d",
};

// The open's result for a layer code: 0, MessageShown after a named fatal message, or the code
// itself after the unspecified one.
int32_t OpenResult(int32_t code, const OpenMessages& m) {
    switch (code) {
        case WaveOk:
            return 0;
        case WaveAllocated:
            FatalError(m.allocated);
            return MessageShown;
        case WaveBadDeviceId:
            FatalError(m.badDevice);
            return MessageShown;
        case WaveNoDriver:
            FatalError(m.noDriver);
            return MessageShown;
        case WaveNoMemory:
            FatalError(m.noMemory);
            return MessageShown;
        case WaveBadFormat:
            FatalError(m.badFormat);
            return MessageShown;
        default: {
            char text[96];
            // The unspecified text is used as the format, so it must contain exactly one %d and no
            // other conversion.
            std::snprintf(text, sizeof text, m.unspecified, static_cast<int>(code));
            FatalError(text);
            // Handing back the code instead of MessageShown makes the open also show the device
            // error box with the layer's own text for it.
            return code;
        }
    }
}

}  // namespace

// Sets one bit per channel from the lowest up and stops at six: 1 gives 1, 2 gives 3, 6 gives 63,
// and 8 still gives 63. Zero or fewer channels give an empty mask.
uint32_t ChannelMaskFor(int channels) {
    uint32_t mask = channels >= 1 ? 1u : 0u;
    for (int c = 2; c <= 6; ++c) {
        if (channels >= c) mask |= 1u << (c - 1);
    }
    return mask;
}

// The sizes build on each other, so their order matters: 2 channels of 16 bits give a BlockAlign
// of 4 bytes, and at a rate of 48000 that makes 192000 bytes per second.
TWaveFormat MakeSoundFormat(uint32_t rate, uint16_t channels) {
    TWaveFormat f;
    f.FormatTag = WaveFormatExtensibleTag;
    f.Channels = channels;
    f.SamplesPerSec = rate;
    f.BitsPerSample = 16;
    f.BlockAlign = static_cast<uint16_t>(channels * f.BitsPerSample / 8);
    f.AvgBytesPerSec = f.BlockAlign * rate;
    f.ExtraSize = 40;
    f.ValidBitsPerSample = 16;
    f.ChannelMask = ChannelMaskFor(channels);
    f.SubFormat = WavePcmSubFormat;
    return f;
}

// --- buffers ------------------------------------------------------------------------------------

TSoundBuffers::~TSoundBuffers() {
    // One flag covers both regions because Allocate leaves either both of them locked or neither.
    for (uint8_t* region : {input_, output_}) {
        if (region == nullptr) continue;
        if (locked_) munlock(region, RegionBytes);
        munmap(region, RegionBytes);
    }
}

// Gets both regions or none: the members are assigned at the end, so a failed call leaves the
// object as it was and can be repeated.
bool TSoundBuffers::Allocate() {
    if (Allocated()) return true;
    // Anonymous mappings come zeroed; locking needs the right to (RLIMIT_MEMLOCK), which an
    // ordinary user may lack: the buffers then work unlocked.
    void* in =
        mmap(nullptr, RegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (in == MAP_FAILED) return false;
    void* out =
        mmap(nullptr, RegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (out == MAP_FAILED) {
        munmap(in, RegionBytes);
        return false;
    }
    locked_ = mlock(in, RegionBytes) == 0;
    // If the second lock fails the first is undone, which keeps locked_ true for both regions or
    // for neither.
    if (locked_ && mlock(out, RegionBytes) != 0) {
        munlock(in, RegionBytes);
        locked_ = false;
    }
    input_ = static_cast<uint8_t*>(in);
    output_ = static_cast<uint8_t*>(out);
    return true;
}

// --- the sound layer ----------------------------------------------------------------------------

TSoundIO::TSoundIO(const TSoundLinks& links)
    : links_(links),
      sdr_(links.SDR),
      sw_(links.SW),
      inputFormat_(MakeSoundFormat(InputRate, 2)),
      outputFormat_(MakeSoundFormat(AudioRate, 2)) {}

// The devices must be closed here, while the members still exist: the prepared headers point into
// buffers_, whose destructor unmaps that memory after this body has run.
TSoundIO::~TSoundIO() {
    if (input_) CloseInput();
    if (output_) CloseOutput();
}

// Picks the devices for later opens and stores their numbers and names in the receiver state;
// playbackOnly leaves the input side alone. False means that a needed direction has no device, a
// name could not be read or the dongle was not found. A missing output card is no failure:
// OutDevice stays -1 and selectOutputCard, when given, is called to settle it.
bool TSoundIO::FindSoundDevices(bool playbackOnly, const std::function<void()>& selectOutputCard) {
    TWaveAudio& wave = links_.Wave;
    // Cards plugged in or removed since the last search; refused (the lists stand) while a
    // device is open.
    if (!input_ && !output_) wave.RefreshDevices();
    if (!playbackOnly) {
        const int inputs = wave.InputDeviceCount();
        if (inputs == 0 || wave.OutputDeviceCount() == 0) return false;
        int found = -1;
        std::string name;
        for (int i = 0; i < inputs && found < 0; ++i) {
            if (wave.InputDeviceName(i, name) != WaveOk) return false;
            if (name.find(DongleDeviceName) != std::string::npos) found = i;
        }
        if (found < 0) {
            FatalError("Funcube Dongle Pro Plus not found as waveIn device. Now quitting");
            return false;
        }
        // Both number and name are kept, because the number can shift when cards come and go;
        // InputDeviceToOpen then finds the device again by its name.
        sdr_.InDevice = found;
        sdr_.InCardName = name;
    }

    const int outputs = wave.OutputDeviceCount();
    if (outputs == 0) return false;
    sdr_.OutDevice = -1;
    // An empty OutCardName is left out of the match, since a search for an empty string succeeds
    // in every name and would select the last card.
    for (int i = 0; i < outputs; ++i) {
        std::string name;
        if (wave.OutputDeviceName(i, name) != WaveOk) return false;
        // The last match wins.
        if (!sdr_.OutCardName.empty() && name.find(sdr_.OutCardName) != std::string::npos) {
            sdr_.OutDevice = i;
        }
    }
    if ((sdr_.OutCardName.empty() || sdr_.OutDevice == -1) && selectOutputCard) selectOutputCard();
    return true;
}

std::vector<std::string> TSoundIO::OutputDeviceNames() {
    if (!input_ && !output_) links_.Wave.RefreshDevices();
    std::vector<std::string> names;
    const int outputs = links_.Wave.OutputDeviceCount();
    for (int i = 0; i < outputs; ++i) {
        std::string name;
        // Stopping at the first unreadable name, rather than skipping it, keeps each position in
        // the list equal to the device number.
        if (links_.Wave.OutputDeviceName(i, name) != WaveOk) break;
        names.push_back(name);
    }
    return names;
}

// Turns the stored choice into a number that is valid now, or a negative one when the device is
// gone. The stored number is tried first, so that of two devices with the same name the chosen one
// is kept; then comes an exact name match, then the dongle's name anywhere in the text.
int TSoundIO::InputDeviceToOpen() {
    TWaveAudio& wave = links_.Wave;
    const std::string& wanted = sdr_.InCardName;
    if (wanted.empty()) return sdr_.InDevice;  // chosen by number alone
    std::string name;
    if (wave.InputDeviceName(sdr_.InDevice, name) == WaveOk && name == wanted) return sdr_.InDevice;
    const int inputs = wave.InputDeviceCount();
    for (int i = 0; i < inputs; ++i) {
        if (wave.InputDeviceName(i, name) == WaveOk && name == wanted) return i;
    }
    // The dongle again under another name (plugged in again: ALSA numbers its card anew).
    if (wanted.find(DongleDeviceName) != std::string::npos) {
        for (int i = 0; i < inputs; ++i) {
            if (wave.InputDeviceName(i, name) == WaveOk &&
                name.find(DongleDeviceName) != std::string::npos) {
                return i;
            }
        }
    }
    return -1;
}

// Like InputDeviceToOpen, but the stored name may be just a part of the device name. A miss is -2
// rather than -1, because OutDevice can itself be -1 after a search without a match and is
// returned unchanged when no name is set.
int TSoundIO::OutputDeviceToOpen() {
    TWaveAudio& wave = links_.Wave;
    const std::string& wanted = sdr_.OutCardName;
    if (sdr_.OutDevice == WaveMapper || wanted.empty()) return sdr_.OutDevice;
    std::string name;
    if (wave.OutputDeviceName(sdr_.OutDevice, name) == WaveOk &&
        name.find(wanted) != std::string::npos) {
        return sdr_.OutDevice;
    }
    // As the device search matches: the last device whose name contains it.
    int found = -2;
    const int outputs = wave.OutputDeviceCount();
    for (int i = 0; i < outputs; ++i) {
        if (wave.OutputDeviceName(i, name) == WaveOk && name.find(wanted) != std::string::npos)
            found = i;
    }
    return found;
}

// Records a failed device call and wakes the thread waiting on DataReadyEvent so that it can
// notice. Without anyCode just WaveNoDriver counts as a lost device and other codes are ignored.
// The first code stays in place; later ones do not replace it.
void TSoundIO::NoteFailure(Relaxed<int32_t>& failure, const char* caption, int32_t code,
                           bool anyCode) {
    if (code == WaveOk || (code != WaveNoDriver && !anyCode)) return;
    // Asked before the code is stored, so that this failure does not pass for one already reported
    // and the user gets one box, not several.
    const bool reported = DeviceFailed();
    if (failure == WaveOk) failure = code;
    if (!reported) ShowDeviceError(caption, links_.Wave.ErrorText(code));
    sw_.DataReadyEvent.Set();
}

bool TSoundIO::AllocateBuffers() {
    if (BuffersAllocated) return true;
    if (!buffers_.Allocate()) {
        FatalError("No memory for sound buffers!");
        return false;
    }
    BuffersAllocated = true;
    return true;
}

// Opens the input device and gives it all buffers, but does not start recording; that is left to
// StartInput. When it returns false the user has been told and no handle is left.
bool TSoundIO::OpenInput() {
    InputClosing = false;
    if (!AllocateBuffers()) return false;
    if (input_) CloseInput();  // never two handles on the one set of headers
    // CloseInput has just set the flag, and while it is set InputCallback drops every filled
    // buffer, so it must be cleared again before the open.
    InputClosing = false;
    sdr_.InPending = 0;
    InputFailure = WaveOk;

    InputStalled = false;
    watch_ = TWatch::Off;

    TWaveAudio& wave = links_.Wave;
    int32_t result;
    if (wave.InputDeviceCount() == 0) {
        // Nothing has been shown for this case yet, so the code falls through to the device error
        // box at the end.
        result = WaveError;
    } else if (const int device = InputDeviceToOpen(); device < 0) {
        result = OpenResult(WaveBadDeviceId, InputMessages);  // the dongle is not there
    } else {
        sdr_.InDevice = device;
        result = OpenResult(wave.OpenInput(input_, device, inputFormat_, &InputCallback, this),
                            InputMessages);
    }
    if (result == 0) {
        sw_.RecordBits = inputFormat_.BitsPerSample;
        int32_t errors = 0;
        // The loop ends at the first error, so the sum in errors is that one code. A header has to
        // be prepared before it is added.
        for (int i = 0; i < BufferCount && errors == 0; ++i) {
            TWaveHeader& h = inputHeaders_[i];
            h.Reset(buffers_.Input(i), BufferBytes);
            errors += input_->Prepare(h);
            if (errors == 0) errors += input_->AddBuffer(h);
        }
        if (errors != 0) {
            if (InputOpen) {
                // Reset makes the device give back the buffers already added; a buffer it still
                // holds could not be unprepared.
                input_->Reset();
                for (TWaveHeader& h : inputHeaders_) input_->Unprepare(h);
                input_->Close();
            }
            input_.reset();
            FatalError("Errors during In_Buffers prepare");
            result = errors;
        }
    }
    if (result == 0) return true;
    input_.reset();
    // MessageShown means that OpenResult has already put up a message, so a second box is avoided.
    if (result == MessageShown) return false;
    ShowDeviceError("Audio input error", wave.ErrorText(result));
    return false;
}

void TSoundIO::CloseInput() {
    // Set before the Reset, which returns the queued buffers: their notices must not be counted as
    // new input.
    InputClosing = true;
    watch_ = TWatch::Off;
    InputStalled = false;
    if (!input_) return;
    // A device that does not answer is given up on by the layer (WaveNoDriver): its buffers
    // come back all the same, and the close goes on.
    NoteFailure(InputFailure, "Audio input error", input_->Reset());
    input_->Stop();
    bool failed = false;
    // Unprepare stands on the left of the || so that it runs for each header, even after an
    // earlier one has failed.
    for (TWaveHeader& h : inputHeaders_) failed = input_->Unprepare(h) != WaveOk || failed;
    if (failed) FatalError("Errors during Unpreparing Input Buffers");
    NoteFailure(InputFailure, "Audio input error", input_->Close());
    input_.reset();
}

// Mirrors OpenInput, except that the prepared buffers stay with the program, free for
// TakeOutputBuffer, and the stream is paused until QueueOutput has enough of them. A failure also
// closes the input.
bool TSoundIO::OpenOutput() {
    OutputClosing = false;
    if (!AllocateBuffers()) return false;
    if (output_) CloseOutput();
    // Cleared again after CloseOutput, as otherwise OutputCallback would never free a played
    // buffer.
    OutputClosing = false;
    sdr_.OutQueued = 0;
    OutputStarted = false;
    OutputFailure = WaveOk;

    TWaveAudio& wave = links_.Wave;
    int32_t result;
    if (wave.OutputDeviceCount() == 0) {
        result = WaveError;
    } else if (const int device = OutputDeviceToOpen(); device == -2) {
        result = OpenResult(WaveBadDeviceId, OutputMessages);  // the chosen card is not there
    } else {
        sdr_.OutDevice = device;
        result = OpenResult(wave.OpenOutput(output_, device, outputFormat_, &OutputCallback, this),
                            OutputMessages);
    }
    if (result == 0) {
        // Silent until QueueOutput has six buffers queued.
        output_->Pause();
        bool failed = false;
        for (int i = 0; i < BufferCount && !failed; ++i) {
            TWaveHeader& h = outputHeaders_[i];
            h.Reset(buffers_.Output(i), BufferBytes);
            failed = output_->Prepare(h) != WaveOk;
        }
        if (failed) {
            for (TWaveHeader& h : outputHeaders_) output_->Unprepare(h);
            output_->Close();
            output_.reset();
            FatalError("Errors during Out_Buffers prepare");
            result = WaveError;
        }
    }
    if (result == 0) {
        // Set once the headers are ready, since from here on TakeOutputBuffer hands them out.
        OutputOpen = true;
        return true;
    }
    output_.reset();
    // A start opens the input first, and its failure path does not close devices, so the input is
    // closed here.
    if (InputOpen) CloseInput();
    if (result == MessageShown) return false;
    ShowDeviceError("Audio output error", wave.ErrorText(result));
    return false;
}

void TSoundIO::CloseOutput() {
    // With the flag set, the done notices that follow the Reset neither free headers nor lower
    // OutQueued; the next OpenOutput sets that count to zero. Clearing OutputOpen stops
    // TakeOutputBuffer from giving out buffers meanwhile.
    OutputClosing = true;
    OutputOpen = false;
    if (!output_) return;
    output_->Pause();
    NoteFailure(OutputFailure, "Audio output error", output_->Reset());
    bool failed = false;
    for (TWaveHeader& h : outputHeaders_) failed = output_->Unprepare(h) != WaveOk || failed;
    if (failed) FatalError("Errors during Unpreparing Output Buffers");
    NoteFailure(OutputFailure, "Audio output error", output_->Close());
    output_.reset();
}

bool TSoundIO::StartInput() {
    if (!input_) return false;
    const int32_t r = input_->Start();
    NoteFailure(InputFailure, "Audio input error", r);
    // The watch begins just for a device that did start; otherwise the silence of a failed one
    // would be taken for a stall.
    if (r == WaveOk) StartWatch();
    return r == WaveOk;
}

void TSoundIO::StopInput() {
    // Switched off first, so that the silence after a wanted stop is not treated as a stall.
    watch_ = TWatch::Off;
    if (input_) NoteFailure(InputFailure, "Audio input error", input_->Stop());
}

void TSoundIO::StartWatch() {
    // The present count is the baseline: WatchInput sees progress as any difference from it.
    watchFilled_ = InputBuffersFilled.load();
    quietNaps_ = 0;
    watch_ = TWatch::Watching;
}

// Tries to revive an input that has gone quiet without reporting a failure. After StallNaps quiet
// waits the device is stopped, after RestNaps more it is started, and if ProbeNaps then pass
// without a buffer it is stopped to rest again. This repeats until a buffer arrives, which returns
// the watch to Watching, or until a stop or start fails, which ends it.
void TSoundIO::WatchInput(bool timedOut) {
    const TWatch watch = watch_;
    if (watch == TWatch::Off || !input_) return;
    if (const int64_t filled = InputBuffersFilled; filled != watchFilled_) {
        watchFilled_ = filled;
        quietNaps_ = 0;
        InputStalled = false;
        watch_ = TWatch::Watching;
        return;
    }
    // A wake-up for another reason says nothing about elapsed time, so just waits that ran out
    // count as quiet.
    if (!timedOut) return;
    quietNaps_ = quietNaps_ + 1;
    // Enters a phase with a fresh nap count, given the result of the device call that led there.
    auto next = [this](TWatch phase, int32_t result) {
        quietNaps_ = 0;
        watch_ = phase;
        // A device that cannot be stopped or started again has failed, whatever the code.
        NoteFailure(InputFailure, "Audio input error", result, true);
        // Comes after the phase was set, so that a failed call overrides it and the device is not
        // tried again.
        if (result != WaveOk) watch_ = TWatch::Off;
    };
    switch (watch) {
        case TWatch::Watching:
            if (quietNaps_ >= StallNaps) {
                InputStalled = true;
                next(TWatch::Resting, input_->Stop());
            }
            break;
        case TWatch::Resting:
            if (quietNaps_ >= RestNaps) next(TWatch::Probing, input_->Start());
            break;
        case TWatch::Probing:
            if (quietNaps_ >= ProbeNaps) next(TWatch::Resting, input_->Stop());
            break;
        case TWatch::Off:
            break;
    }
}

// Called by the sound layer with the TSoundIO as instance. It does no audio work, just updates
// state and wakes the waiting thread.
void TSoundIO::InputCallback(void* instance, TWaveNotice notice, TWaveHeader*, int32_t code) {
    auto* self = static_cast<TSoundIO*>(instance);
    switch (notice) {
        case TWaveNotice::Open:
            self->InputOpen = true;
            // Each open adds the buffers from number 0 upwards, so the search for filled ones must
            // start there too.
            self->NextInputIndex = 0;
            self->SearchStart = 0;
            break;
        case TWaveNotice::Close:
            self->InputOpen = false;
            break;
        case TWaveNotice::Data:
            if (!self->InputClosing) {
                self->InputBuffersFilled += 1;  // the layer's thread is the one writer
                self->sdr_.InPending.fetch_add(1, std::memory_order_relaxed);
                self->sw_.DataReadyEvent.Set();
            }
            break;
        case TWaveNotice::Failed:
            // A failure notice without a code is stored as WaveNoDriver, because WaveOk in
            // InputFailure would read as no failure.
            self->InputFailure = code != WaveOk ? code : WaveNoDriver;
            self->sw_.DataReadyEvent.Set();
            break;
        case TWaveNotice::Done:
            break;
    }
}

void TSoundIO::OutputCallback(void* instance, TWaveNotice notice, TWaveHeader* header,
                              int32_t code) {
    auto* self = static_cast<TSoundIO*>(instance);
    switch (notice) {
        case TWaveNotice::Done:
            if (!self->OutputClosing && header != nullptr) {
                // The release store pairs with the acquire load in TakeOutputBuffer: whoever sees
                // the 0 there may write into the buffer again.
                header->User.store(0, std::memory_order_release);
                self->sdr_.OutQueued.fetch_sub(1, std::memory_order_relaxed);
            }
            break;
        case TWaveNotice::Failed:
            self->OutputFailure = code != WaveOk ? code : WaveNoDriver;
            self->sw_.DataReadyEvent.Set();
            break;
        default:
            break;
    }
}

bool TSoundIO::TakeInputBuffer(int& index, int32_t* i, int32_t* q) {
    int at = NextInputIndex;
    for (;;) {
        const TWaveHeader& h = inputHeaders_[at];
        if (InputOpen && h.IsDone()) {
            const auto* frames = reinterpret_cast<const int16_t*>(h.Data);
            for (int n = 0; n < BufferFrames; ++n) {
                i[n] = static_cast<int32_t>(frames[2 * n]) * 256;
                q[n] = static_cast<int32_t>(frames[2 * n + 1]) * 256;
            }
            index = at;
            const int next = (at + 1) % BufferCount;
            NextInputIndex = next;
            SearchStart = next;
            return true;
        }
        at = (at + 1) % BufferCount;
        NextInputIndex = at;
        if (at == SearchStart) return false;
    }
}

bool TSoundIO::RequeueInput(int index) {
    // A missing handle is treated like a refused buffer, so a call after the close fails instead
    // of reaching a device.
    const int32_t r = input_ ? input_->AddBuffer(inputHeaders_[index]) : WaveInvalidHandle;
    if (r == WaveOk) return true;
    if (r == WaveNoDriver) {
        // Gone away: the failure notice may still be on its way; the run ends either way.
        if (InputFailure == WaveOk) InputFailure = r;
        sw_.DataReadyEvent.Set();
    } else if (InputFailure == WaveOk) {
        // Shown just when no failure is recorded, since a lost device already explains the
        // refusal.
        FatalError("Errors when requeing input buffers...");
    }
    return false;
}

// Claims a free output buffer through its User mark, 0 for free and 1 for taken, and returns null
// when the output is closed or all are taken. The test and the mark are separate steps, so one
// thread at a time may call this. A claimed buffer becomes free again through QueueOutput, either
// when its write fails or when it has been played.
int16_t* TSoundIO::TakeOutputBuffer(int& index) {
    if (!OutputOpen) return nullptr;
    for (int i = 0; i < BufferCount; ++i) {
        TWaveHeader& h = outputHeaders_[i];
        if (h.User.load(std::memory_order_acquire) == 0) {
            h.User.store(1, std::memory_order_relaxed);
            index = i;
            return reinterpret_cast<int16_t*>(h.Data);
        }
    }
    return nullptr;
}

bool TSoundIO::QueueOutput(int index) {
    TWaveHeader& h = outputHeaders_[index];
    // Counted before the write, so that the done notice can never bring the count below zero.
    sdr_.OutQueued.fetch_add(1, std::memory_order_relaxed);
    if (const int32_t r = output_ ? output_->Write(h) : WaveInvalidHandle; r != WaveOk) {
        // The buffer never reached the device and no done notice will come for it, so both the
        // count and the claim are undone here.
        sdr_.OutQueued.fetch_sub(1, std::memory_order_relaxed);
        h.User.store(0, std::memory_order_release);
        if (r == WaveNoDriver) {
            if (OutputFailure == WaveOk) OutputFailure = r;
            sw_.DataReadyEvent.Set();
        } else if (OutputFailure == WaveOk) {
            FatalError("Errors when requeing output buffers...");
        }
        return false;
    }
    // Playback starts with a reserve of queued buffers, so that short delays in processing do not
    // cause gaps. OutputStarted limits this to once per open or drain.
    if (!OutputStarted && sdr_.OutQueued.load(std::memory_order_relaxed) > StartThreshold) {
        if (const int32_t restart = output_->Restart(); restart != WaveOk) {
            if (restart == WaveNoDriver) {
                if (OutputFailure == WaveOk) OutputFailure = restart;
                sw_.DataReadyEvent.Set();
            } else if (OutputFailure == WaveOk) {
                FatalError("Errors when starting the output stream ...");
            }
            // The count is not taken back here: the write succeeded, so the buffer is still
            // queued.
            return false;
        }
        OutputStarted = true;
    }
    return true;
}

// Waits until the queued audio has been played, then pauses the stream. It gives up early when
// abandon becomes true, the output fails or the queue stops shrinking for DrainPatienceMs.
void TSoundIO::DrainOutput(const Relaxed<bool>* abandon) {
    // A queue that never reached six buffers (the end of a short file) would otherwise never
    // play, and the wait below would never end.
    if (output_ && !OutputStarted && sdr_.OutQueued.load(std::memory_order_relaxed) > 0) {
        if (output_->Restart() == WaveOk) OutputStarted = true;
    }
    int last = sdr_.OutQueued.load(std::memory_order_relaxed);
    int sinceProgressMs = 0;
    while (output_ && sdr_.OutQueued.load(std::memory_order_relaxed) > 0) {
        if ((abandon != nullptr && *abandon) || OutputFailure != WaveOk) break;
        if (sinceProgressMs >= DrainPatienceMs) break;  // stalled: the device plays nothing
        links_.Wave.SleepMs(DrainNapMs);
        sinceProgressMs += DrainNapMs;
        const int now = sdr_.OutQueued.load(std::memory_order_relaxed);
        // Just a new lowest count is progress and restarts the patience, so a long queue may take
        // any time as long as it keeps moving.
        if (now < last) {
            last = now;
            sinceProgressMs = 0;
        }
    }
    if (output_) output_->Pause();
    // The next audio has to build up its reserve again before QueueOutput restarts the stream, and
    // the chain is told to begin afresh as for a new run.
    OutputStarted = false;
    sw_.RestartChain = true;
}
