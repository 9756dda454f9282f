// A whole receiver on simulated sound devices, for the run tests: the receiver with its own
// program-life objects (receiver state, window state, decimator, sound layer), a message sink that
// records, an owner queue standing in for the GUI thread, a tap that numbers the produced blocks
// and a generated I/Q file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Receiver.h"
#include "platform/Messages.h"
#include "platform/WaveAudioSim.h"
#include "tests/support/MessageRecorder.h"

namespace runrig {

constexpr const char* DongleName = "FUNcube Dongle V2.0: USB Audio (hw:1,0)";

// Messages, from any thread. With an owner queue, a fatal error does what the program's sink
// does: it posts the rest of FatalError (KeyBusy cleared, receiver stopped) to the owner's
// thread and returns at once (MessageRecorder::AfterFatal).
using Recorder = testsupport::MessageRecorder;

// The owner's (GUI) thread of the tests: work posted by other threads waits here until the test
// runs it.
struct OwnerQueue {
    std::mutex m;
    std::deque<std::function<void()>> work;
    void Post(std::function<void()> f) {
        std::lock_guard<std::mutex> lock(m);
        work.push_back(std::move(f));
    }
    // Runs what has been posted, until `done` holds or wallMs have passed. True when done held.
    bool PumpUntil(const std::function<bool()>& done, int wallMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wallMs);
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard<std::mutex> lock(m);
                if (!work.empty()) {
                    f = std::move(work.front());
                    work.pop_front();
                }
            }
            if (f) {
                f();
                continue;
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Numbers the produced blocks: block k (from 1) leaves the chain as the constant k at 24-bit
// scale, so what the card played shows every repeat and every loss. Also notes, per block, the
// virtual time, the queue fill, the resampling ratio and the ratio control's integral of the
// moment.
struct NumberingTap : TAudioTap {
    TSimWaveAudio* wave = nullptr;
    const TSDR* sdr = nullptr;
    const TDecimator* decimator = nullptr;
    std::mutex m;
    int32_t next = 1;
    std::vector<double> times, ratios;
    std::vector<float> integrals;
    std::vector<int32_t> fills;
    void Produced(int32_t* left, int32_t* right, int n) override {
        std::lock_guard<std::mutex> lock(m);
        const int32_t value = (next % 32000) * 256;
        for (int i = 0; i < n; ++i) left[i] = right[i] = value;
        ++next;
        times.push_back(wave->Now());
        fills.push_back(sdr->OutFill);
        ratios.push_back(decimator->CurrentRatio());
        integrals.push_back(decimator->Integral());
    }
};

// The numbers of the played blocks, one per 512 frames (left channel of the first frame).
inline std::vector<int32_t> PlayedNumbers(const std::vector<int16_t>& played) {
    std::vector<int32_t> numbers;
    for (size_t at = 0; at + 1024 <= played.size(); at += 1024) numbers.push_back(played[at]);
    return numbers;
}

// An I/Q "file" of `frames` frames: frame n holds n in I and ~n in Q (mod 2^15, x 256).
struct GeneratedFile : TPlaybackSource {
    std::mutex m;
    int64_t frames = 0;
    int64_t position = 0;
    int rewinds = 0;
    int ReadBlock(int32_t* i, int32_t* q, int count) override {
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (; n < count && position < frames; ++n, ++position) {
            i[n] = static_cast<int32_t>(position % 32768) * 256;
            q[n] = static_cast<int32_t>(~position % 32768) * 256;
        }
        return n;
    }
    void Rewind() override {
        std::lock_guard<std::mutex> lock(m);
        position = 0;
        ++rewinds;
    }
    int Rewinds() {
        std::lock_guard<std::mutex> lock(m);
        return rewinds;
    }
};

inline int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Two filled buffers may wait for the input thread before the clock stops (5.3 ms, a quarter of
// an output buffer): the thread takes them in one wake-up, and the runs take a quarter less time.
// The clock waits for a busy input thread however long it takes (the first block of a run plans
// its FFTs, which on a loaded machine under a sanitizer takes seconds): the runs are then the
// same on any machine.
inline TSimWaveAudio::TOptions RigClock() {
    TSimWaveAudio::TOptions clock;
    clock.LockStepBuffers = 2;
    clock.PatienceMs = 120000;
    return clock;
}

struct RigOptions {
    TSimWaveAudio::TOptions clock = RigClock();
    double outputPpm = 0.0;
    std::shared_ptr<TSimSignal> signal = std::make_shared<TSimToneSignal>(12000.0, 8000.0);
    bool postFatalToOwner = false;
};

struct Rig {
    TSimWaveAudio wave;
    Recorder sink;
    OwnerQueue owner;
    NumberingTap tap;
    GeneratedFile file;
    int dongle = -1;
    int speakers = -1;
    TReceiver run;
    TSDR& sdr = run.SDR;
    TSWState& sw = run.SW;
    TMainShared& main = run.Main;
    Relaxed<int32_t>& pll = run.PLLfreq;
    TDecimator& decimator = run.Decimator;
    TSoundIO& sound = run.Sound();

    explicit Rig(const RigOptions& o = {})
        : wave(o.clock),
          run(TReceiverLinks{.Wave = &wave},
              TRunLinks{.PlaybackReader = &file,
                        .Tap = &tap,
                        .Post = [this](std::function<void()> f) { owner.Post(std::move(f)); }}) {
        if (o.postFatalToOwner) {
            sink.AfterFatal([this] { owner.Post([this] { run.AfterFatalError(); }); });
        }
        pll = 145000000;
        tap.wave = &wave;
        tap.sdr = &sdr;
        tap.decimator = &decimator;
        dongle = wave.AddInputDevice({DongleName, o.signal, 0.0});
        speakers = wave.AddOutputDevice({"Speakers (USB Audio)", o.outputPpm, 0});
        sdr.TunedFreq = 145010000.0;
        sdr.OutCardName = "Speakers";
        main.VolumeLevel = 50.0f;
        EXPECT_TRUE(sound.FindSoundDevices(false, {}));
    }
    ~Rig() { run.Stop(); }
    // Runs until virtual time `seconds`; false when the wall-clock limit came first.
    bool RunUntil(double seconds, int wallMs = 600000) { return wave.WaitUntil(seconds, wallMs); }
};

}  // namespace runrig
