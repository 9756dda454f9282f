// queue_bench: the output queue of a whole receiver run over minutes, on simulated devices
// (virtual clock, the card matched to the dongle or so many ppm off) or on a private PulseAudio
// server (a pipe source at 192000 Hz fed by this program, a null sink at 24000 Hz; both on the
// machine's clock), through the real wave-audio backend. Not a timed test: it prints, per
// interval, the queue fill (after each output batch), the blocks produced, repeated and dropped,
// and the resampling ratio, then a summary of what happened after the start-up.
//
//   queue_bench [--seconds S] [--ppm P[,P...]] [--interval I] [--pulse [--monitor]] [--freerun]
//
// --ppm: the simulated card's clock against the dongle's (default 0,500,-500: one run each).
// --freerun: the simulated clock runs with wall time (speed 1) instead of waiting for the input
// thread, so that the thread's start-up work holds the queues up as on real devices.
// --pulse: one run on the private server (needs pulseaudio; S seconds of wall time). It also
// prints the start-up, timed from the call of Start: when Start returned, the first input buffer
// and block, when the card was started and when it handed back its first eight buffers.
// --monitor: the sink's monitor is recorded meanwhile (needs parec), so that the null sink lets a
// new stream in at once, as a sink on a card does (see PrivateServer::RecordMonitor).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Receiver.h"
#include "platform/Messages.h"
#include "platform/WaveAudioPortAudio.h"
#include "platform/WaveAudioSim.h"
#include "tests/support/PrivatePulse.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

struct PrintSink : TMessageSink {
    void Fatal(const std::string& t) override { std::fprintf(stderr, "fatal: %s\n", t.c_str()); }
    void Warning(const std::string& t) override {
        std::fprintf(stderr, "warning: %s\n", t.c_str());
    }
};

// One row per produced block: when, the fill after the previous output batch, the ratio, and
// the run's counters at that moment.
struct Sample {
    double t;
    int32_t fill;
    double ratio;
    int64_t repeated, dropped, overruns;
    int32_t inPending;
    bool started;
    float integral;
};

struct Tap : TAudioTap {
    std::function<double()> now;
    const TSDR* sdr = nullptr;
    const TDecimator* decimator = nullptr;
    TReceiver* run = nullptr;
    const TSoundIO* sound = nullptr;
    std::mutex m;
    std::vector<Sample> samples;
    void Produced(int32_t*, int32_t*, int) override {
        const TProcessIn* in = run->ProcessIn();
        Sample s{now(),
                 sdr->OutFill,
                 decimator->CurrentRatio(),
                 0,
                 0,
                 0,
                 sdr->InPending.load(),
                 static_cast<bool>(sound->OutputStarted),
                 decimator->Integral()};
        if (in != nullptr) {
            s.repeated = in->Counts.BlocksRepeated;
            s.dropped = in->Counts.BlocksDropped;
            s.overruns = in->Counts.Overruns;
        }
        std::lock_guard<std::mutex> lock(m);
        samples.push_back(s);
    }
};

struct Receiver {
    Tap tap;
    TReceiver run;
    TSDR& sdr = run.SDR;
    TSoundIO& sound = run.Sound();
    explicit Receiver(TWaveAudio& wave)
        : run(TReceiverLinks{.Wave = &wave}, TRunLinks{.Tap = &tap}) {
        run.PLLfreq = 145000000;
        tap.sdr = &sdr;
        tap.decimator = &run.Decimator;
        tap.run = &run;
        tap.sound = &sound;
        sdr.TunedFreq = 145010000.0;
        run.Main.VolumeLevel = 50.0f;
    }
};

// What a run did, from its samples: per interval, then after the start-up.
double TraceSeconds = 0.0;

void Report(const char* title, std::vector<Sample> samples, double seconds, double interval,
            double firstSound, int64_t finalRepeated, int64_t finalDropped, double ppm) {
    std::printf("\n== %s\n", title);
    for (const Sample& s : samples) {
        if (s.t >= TraceSeconds) break;
        std::printf(
            "  %8.4f fill %2d pending %2d started %d repeated %lld dropped %lld "
            "overruns %lld ratio %.6f\n",
            s.t, s.fill, s.inPending, s.started ? 1 : 0, static_cast<long long>(s.repeated),
            static_cast<long long>(s.dropped), static_cast<long long>(s.overruns), s.ratio);
    }
    std::printf("first sound %.2f s after Start\n", firstSound);
    std::printf("%8s %9s %9s %8s %8s %8s %8s\n", "t (s)", "fill min", "fill max", "blocks",
                "repeated", "dropped", "ratio");
    int64_t lastRep = 0, lastDrop = 0;
    size_t k = 0;
    for (double t0 = 0.0; t0 < seconds; t0 += interval) {
        int32_t lo = 1 << 30, hi = -(1 << 30);
        int n = 0;
        double ratio = 0.0;
        int64_t rep = lastRep, drop = lastDrop;
        for (; k < samples.size() && samples[k].t < t0 + interval; ++k) {
            lo = std::min(lo, samples[k].fill);
            hi = std::max(hi, samples[k].fill);
            ratio = samples[k].ratio;
            rep = samples[k].repeated;
            drop = samples[k].dropped;
            ++n;
        }
        if (n == 0) {
            std::printf("%8.0f %9s %9s %8d\n", t0, "-", "-", 0);
            continue;
        }
        std::printf("%8.0f %9d %9d %8d %8lld %8lld %8.6f\n", t0, lo, hi, n,
                    static_cast<long long>(rep - lastRep), static_cast<long long>(drop - lastDrop),
                    ratio);
        lastRep = rep;
        lastDrop = drop;
    }
    // Repeats and drops counted by the time of the block that followed them; the repeats of
    // the very first block (the queue topped up before the card starts) are part of the start.
    for (double from : {5.0, 30.0}) {
        int64_t rep0 = -1, drop0 = -1;
        int32_t lo = 1 << 30, hi = -(1 << 30);
        for (const Sample& s : samples) {
            if (s.t < from) continue;
            if (rep0 < 0) {
                rep0 = s.repeated;
                drop0 = s.dropped;
            }
            lo = std::min(lo, s.fill);
            hi = std::max(hi, s.fill);
        }
        if (rep0 < 0) continue;
        std::printf("after %2.0f s: repeated %lld, dropped %lld, fill %d .. %d\n", from,
                    static_cast<long long>(finalRepeated - rep0),
                    static_cast<long long>(finalDropped - drop0), lo, hi);
    }
    // How far the ratio is from the one that makes the audio as fast as the card plays it
    // (32000 samples/s out of the prescaler, 24000 (1 + ppm) consumed), by stretch.
    const double matching = (32000.0 / 24000.0) / (1.0 + ppm * 1e-6);
    for (double from = 0.0; from < seconds; from += 30.0) {
        double worst = 0.0, at = 0.0;
        for (const Sample& s : samples) {
            if (s.t < from || s.t >= from + 30.0) continue;
            const double e = std::abs(s.ratio - matching) / matching;
            if (e > worst) {
                worst = e;
                at = s.t;
            }
        }
        // The control's estimate of the card's rate: the ratio without its proportional
        // correction of the fill (nominal + 0.0000001 x integral).
        double worstRate = 0.0;
        for (const Sample& s : samples) {
            if (s.t < from || s.t >= from + 30.0) continue;
            const double estimate = 1.3333333730697632 + 0.0000001 * s.integral;
            worstRate = std::max(worstRate, std::abs(estimate - matching) / matching);
        }
        std::printf(
            "ratio error %3.0f .. %3.0f s: at most %.6f (at %.1f s), of the rate estimate "
            "%.6f\n",
            from, from + 30.0, worst, at, worstRate);
    }
}

int RunSim(double seconds, double ppm, double interval, bool freeRun) {
    TSimWaveAudio::TOptions clock;
    clock.LockStepBuffers = 2;
    clock.PatienceMs = 120000;
    if (freeRun) {
        clock.Clock = TSimWaveAudio::TClock::FreeRun;
        clock.Speed = 1.0;
    }
    TSimWaveAudio wave(clock);
    wave.AddInputDevice({"FUNcube Dongle V2.0: USB Audio (hw:1,0)",
                         std::make_shared<TSimToneSignal>(12000.0, 8000.0), 0.0});
    const int speakers = wave.AddOutputDevice({"Speakers (USB Audio)", ppm, 0});
    Receiver rx(wave);
    rx.tap.now = [&wave] { return wave.Now(); };
    rx.sdr.OutCardName = "Speakers";
    if (!rx.sound.FindSoundDevices(false, {})) return 1;
    const double started = wave.Now();
    if (!rx.run.Start()) return 1;
    wave.WaitUntil(started + seconds, static_cast<int>(seconds * 1000 * 10 + 600000));
    const TProcessIn& in = *rx.run.ProcessIn();
    const int64_t rep = in.Counts.BlocksRepeated, drop = in.Counts.BlocksDropped;
    rx.run.Stop();
    const TSimOutputStats out = wave.OutputStats(speakers);
    char title[160];
    std::snprintf(title, sizeof title, "simulated devices, card %+.0f ppm, %s clock, %.0f s", ppm,
                  freeRun ? "free-running" : "lock-step", seconds);
    std::vector<Sample> samples;
    {
        std::lock_guard<std::mutex> lock(rx.tap.m);
        samples = rx.tap.samples;
    }
    for (Sample& s : samples) s.t -= started;
    Report(title, samples, seconds, interval, out.FirstPlayNs * 1e-9 - started, rep, drop, ppm);
    std::printf("gaps (card ran dry): %d\n", out.Gaps);
    return 0;
}

// --- the private PulseAudio server (tests/support/PrivatePulse.h) ----------------------------

using testsupport::PipeFeeder;
using testsupport::StopChild;
using PrivateServer = testsupport::PrivatePulseServer;

// The backend with the output's first restart and its done notices timed on their way to the
// sound layer: when the card was started and when it handed back its first buffers played (not
// those a reset hands back).
class TTimedWave final : public TWaveAudio {
  public:
    static constexpr int Timed = 8;
    explicit TTimedWave(TWaveAudio& wave) : wave_(wave) {}
    bool RefreshDevices() override { return wave_.RefreshDevices(); }
    int InputDeviceCount() override { return wave_.InputDeviceCount(); }
    int32_t InputDeviceName(int d, std::string& n) override { return wave_.InputDeviceName(d, n); }
    int OutputDeviceCount() override { return wave_.OutputDeviceCount(); }
    int32_t OutputDeviceName(int d, std::string& n) override {
        return wave_.OutputDeviceName(d, n);
    }
    int32_t OpenInput(std::unique_ptr<TWaveIn>& handle, int device, const TWaveFormat& format,
                      TWaveCallback callback, void* instance) override {
        return wave_.OpenInput(handle, device, format, callback, instance);
    }
    int32_t OpenOutput(std::unique_ptr<TWaveOut>& handle, int device, const TWaveFormat& format,
                       TWaveCallback callback, void* instance) override {
        callback_ = callback;
        instance_ = instance;
        std::unique_ptr<TWaveOut> out;
        const int32_t r = wave_.OpenOutput(out, device, format, &TTimedWave::Notice, this);
        if (r == WaveOk) {
            ++opens_;
            handle = std::make_unique<TTimedOut>(std::move(out), *this);
        }
        return r;
    }
    std::string ErrorText(int32_t code) override { return wave_.ErrorText(code); }
    void SleepMs(int ms) override { wave_.SleepMs(ms); }
    int WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs) override {
        return wave_.WaitForAny(events, timeoutMs);
    }
    // When the n-th buffer (from 1) came back played, and when the output was first restarted,
    // in seconds since `since`; -1: not yet.
    double DoneAt(int n, SteadyClock::time_point since) const { return At(done_[n - 1], since); }
    double RestartedAt(SteadyClock::time_point since) const { return At(restarted_, since); }
    int Opens() const { return opens_; }

  private:
    static int64_t Ns(SteadyClock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }
    static int64_t Now() { return Ns(SteadyClock::now()); }
    static double At(const std::atomic<int64_t>& ns, SteadyClock::time_point since) {
        const int64_t t = ns.load();
        return t < 0 ? -1.0 : (t - Ns(since)) * 1e-9;
    }
    class TTimedOut final : public TWaveOut {
      public:
        TTimedOut(std::unique_ptr<TWaveOut> out, TTimedWave& wave)
            : out_(std::move(out)), wave_(wave) {}
        int32_t Prepare(TWaveHeader& h) override { return out_->Prepare(h); }
        int32_t Unprepare(TWaveHeader& h) override { return out_->Unprepare(h); }
        int32_t Write(TWaveHeader& h) override { return out_->Write(h); }
        int32_t Pause() override { return out_->Pause(); }
        int32_t Restart() override {
            int64_t none = -1;
            wave_.restarted_.compare_exchange_strong(none, Now());
            return out_->Restart();
        }
        // The buffers a reset hands back have not been played.
        int32_t Reset() override {
            wave_.resetting_ = true;
            const int32_t r = out_->Reset();
            wave_.resetting_ = false;
            return r;
        }
        int32_t Close() override { return out_->Close(); }

      private:
        std::unique_ptr<TWaveOut> out_;
        TTimedWave& wave_;
    };

    static void Notice(void* instance, TWaveNotice notice, TWaveHeader* h, int32_t code) {
        auto* self = static_cast<TTimedWave*>(instance);
        if (notice == TWaveNotice::Done && !self->resetting_) {
            const int n = self->count_.fetch_add(1);
            if (n < Timed) self->done_[n].store(Now());
        }
        if (self->callback_ != nullptr) self->callback_(self->instance_, notice, h, code);
    }
    TWaveAudio& wave_;
    TWaveCallback callback_ = nullptr;
    void* instance_ = nullptr;
    std::atomic<int> count_{0};
    std::array<std::atomic<int64_t>, Timed> done_{-1, -1, -1, -1, -1, -1, -1, -1};
    std::atomic<int64_t> restarted_{-1};
    std::atomic<bool> resetting_{false};
    int opens_ = 0;
};

int RunPulse(double seconds, double interval, bool monitor) {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "queue_bench: pulseaudio is not installed\n");
        return 1;
    }
    PrivateServer server;
    if (!server.Started()) {
        std::fprintf(stderr, "queue_bench: the private PulseAudio server did not start\n");
        return 1;
    }
    PipeFeeder feeder(server.Fifo(), std::make_shared<TSimToneSignal>(12000.0, 8000.0));
    pid_t recorder = monitor ? server.RecordMonitor() : -1;
    if (monitor && recorder <= 0) {
        std::fprintf(stderr, "queue_bench: parec did not start\n");
        return 1;
    }
    if (monitor) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    int rc = 0;
    {
        TPortAudioWave portAudio;
        if (!portAudio.Initialised()) return 1;
        TTimedWave wave(portAudio);
        Receiver rx(wave);
        rx.sdr.OutCardName = "TestSpeakers";
        if (!rx.sound.FindSoundDevices(false, {})) return 1;
        // Times from the moment Start is called.
        const auto t0 = SteadyClock::now();
        const auto since = [t0] {
            return std::chrono::duration<double>(SteadyClock::now() - t0).count();
        };
        rx.tap.now = since;
        if (!rx.run.Start()) return 1;
        const double startReturned = since();
        // Watched once a millisecond: the first input buffer.
        double firstInput = -1.0;
        while (since() < seconds) {
            if (firstInput < 0 && rx.sound.InputBuffersFilled > 0) firstInput = since();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double started = wave.RestartedAt(t0);
        const TProcessIn& in = *rx.run.ProcessIn();
        const int64_t rep = in.Counts.BlocksRepeated, drop = in.Counts.BlocksDropped;
        rx.run.Stop();
        std::vector<Sample> samples;
        {
            std::lock_guard<std::mutex> lock(rx.tap.m);
            samples = rx.tap.samples;
        }
        char title[160];
        std::snprintf(title, sizeof title,
                      "private PulseAudio server (pipe source 192000 Hz, null sink 24000 Hz%s), "
                      "%.0f s; card started %.2f s after Start",
                      monitor ? ", monitor recorded" : "", seconds, started);
        Report(title, samples, seconds, interval, wave.DoneAt(1, t0), rep, drop, 0.0);
        std::printf(
            "start-up: Start returned %.3f s, first input buffer %.3f s, first block %.3f s, "
            "card started %.3f s; buffers handed back played at",
            startReturned, firstInput, samples.empty() ? -1.0 : samples.front().t, started);
        for (int n = 1; n <= TTimedWave::Timed; ++n) std::printf(" %.3f", wave.DoneAt(n, t0));
        std::printf(" s; output opened %d times\n", wave.Opens());
        rc = 0;
    }
    StopChild(recorder);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 300.0, interval = 10.0;
    std::vector<double> ppms = {0.0, 500.0, -500.0};
    bool pulse = false, freeRun = false, monitor = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool hasValue = a + 1 < argc;
        if (arg == "--seconds" && hasValue) {
            seconds = std::atof(argv[++a]);
        } else if (arg == "--interval" && hasValue) {
            interval = std::atof(argv[++a]);
        } else if (arg == "--ppm" && hasValue) {
            ppms.clear();
            std::string list = argv[++a];
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                ppms.push_back(std::atof(list.substr(at, comma - at).c_str()));
                at = comma + 1;
            }
        } else if (arg == "--trace" && hasValue) {
            TraceSeconds = std::atof(argv[++a]);
        } else if (arg == "--pulse") {
            pulse = true;
        } else if (arg == "--monitor") {
            monitor = true;
        } else if (arg == "--freerun") {
            freeRun = true;
        } else {
            std::fprintf(stderr,
                         "usage: queue_bench [--seconds S] [--ppm P[,P...]] [--interval I] "
                         "[--pulse [--monitor]] [--freerun]\n");
            return 2;
        }
    }
    PrintSink sink;
    SetMessageSink(&sink);
    int rc = 0;
    if (pulse) {
        rc = RunPulse(seconds, interval, monitor);
    } else {
        for (double ppm : ppms) rc |= RunSim(seconds, ppm, interval, freeRun);
    }
    SetMessageSink(nullptr);
    return rc;
}
