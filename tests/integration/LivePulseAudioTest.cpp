// The real wave-audio backend end to end, without sound hardware: a private PulseAudio server
// (started and stopped by the test) with a pipe source described as "FUNcube Dongle V2.0"
// (192000 Hz, 2 channels, s16le) that the test feeds, and a null sink at 24000 Hz whose monitor
// the test records; an ALSA configuration (through XDG_CONFIG_HOME of this process) shows both
// to PortAudio under those names. The dongle's frames must arrive bit-exact, the tone written to
// the card must come out intact, and the device search must find the dongle by its name.
//
// ALSA finds a PCM whose name has a dot ("V2.0") from the configuration root, not under pcm.:
// the dongle's PCM is defined in both places (pcm."FUNcube Dongle V2.0" for the device list,
// "FUNcube Dongle V2"."0" for snd_pcm_open). PulseAudio runs without shared memory
// (--disable-shm=yes), which this kind of machine needs.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/Receiver.h"
#include "engine/SoundIO.h"
#include "platform/Messages.h"
#include "platform/WaveAudioPortAudio.h"
#include "platform/WaveAudioSim.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PrivatePulse.h"
#include "tests/support/TempFolder.h"

extern char** environ;

// ALSA, its plugins and the sound server's client library keep their configuration trees and
// client state for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libasound\nleak:libpulse\nleak:libportaudio\nleak:libjack\nleak:libglib\nleak:"
           "libdbus\n";
}

namespace {

namespace fs = std::filesystem;

// ALSA unloads its plugins when PortAudio ends; what they leave allocated would then be reported
// from an unknown module, past any suppression. Loaded once more here and never unloaded, they
// keep their names in the leak report.
void PinAlsaPlugins() {
    std::error_code ignored;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/alsa-lib",
                            "/usr/lib/aarch64-linux-gnu/alsa-lib", "/usr/lib/alsa-lib"}) {
        for (const auto& entry : fs::directory_iterator(dir, ignored)) {
            if (entry.path().extension() == ".so")
                dlopen(entry.path().c_str(), RTLD_LAZY | RTLD_NODELETE);
        }
    }
}

using testsupport::PipeFeeder;
using testsupport::ReadWholeFile;
using testsupport::Spawn;
using testsupport::StopChild;
using PrivateServer = testsupport::PrivatePulseServer;

TEST(LivePulseAudio, DongleFramesArriveBitExactAndTheToneComesOutIntact) {
    if (system("command -v pulseaudio >/dev/null 2>&1 && command -v parec >/dev/null 2>&1") != 0) {
        GTEST_SKIP()
            << "pulseaudio or parec is not installed (scripts/install-deps.sh installs them)";
    }
    PrivateServer server;
    if (!server.Started()) {
        GTEST_SKIP() << "the private PulseAudio server did not start:\n" << server.Log();
    }
    PipeFeeder feeder(server.Fifo(), std::make_shared<TSimCounterSignal>());

    testsupport::MessageRecorder sink;
    PinAlsaPlugins();
    {
        TPortAudioWave wave;
        ASSERT_TRUE(wave.Initialised());
        TSDR sdr;
        TSWState sw(sdr);
        TSoundIO sound(TSoundLinks{wave, sdr, sw});
        sdr.OutCardName = "TestSpeakers";
        bool cardWindow = false;
        ASSERT_TRUE(sound.FindSoundDevices(false, [&] { cardWindow = true; }));
        EXPECT_FALSE(cardWindow);
        std::string name;
        ASSERT_EQ(wave.InputDeviceName(sdr.InDevice, name), WaveOk);
        EXPECT_EQ(name, "FUNcube Dongle V2.0");
        EXPECT_EQ(sdr.InCardName, "FUNcube Dongle V2.0");
        ASSERT_EQ(wave.OutputDeviceName(sdr.OutDevice, name), WaveOk);
        EXPECT_EQ(name, "TestSpeakers");

        // --- input: 1.5 s of frames in a row, every one bit-exact and in order ---
        // On a machine under heavy load the capture thread can stall and then deliver more than
        // the 64 buffers hold at once, so a stretch is lost (the receiver's overrun rule deals
        // with that); what arrives must still be the dongle's frames unchanged, never repeated
        // or reordered, and 1.5 s of them must come through without a loss.
        ASSERT_TRUE(sound.OpenInput());
        ASSERT_TRUE(sound.StartInput());
        std::vector<int32_t> i(512), q(512);
        int64_t expected = -1, inARow = 0;
        int buffers = 0, losses = 0;
        const auto inputDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (inARow < 288000 && std::chrono::steady_clock::now() < inputDeadline) {
            sw.DataReadyEvent.Wait(100);
            int index = -1;
            while (sound.TakeInputBuffer(index, i.data(), q.data())) {
                ASSERT_TRUE(sound.RequeueInput(index));
                sdr.InPending -= 1;
                ++buffers;
                for (int n = 0; n < 512; ++n) {
                    ASSERT_EQ(i[n] & 0xFF, 0);
                    ASSERT_EQ(q[n] & 0xFF, 0);
                    const int64_t frame = TSimCounterSignal::FrameIndex(
                        static_cast<int16_t>(i[n] >> 8), static_cast<int16_t>(q[n] >> 8));
                    if (expected >= 0 && frame != expected) {
                        ASSERT_GT(frame, expected) << "buffer " << buffers << " frame " << n;
                        ++losses;
                        inARow = 0;
                    }
                    expected = frame + 1;
                    ++inARow;
                }
            }
        }
        RecordProperty("input_losses", std::to_string(losses));
        EXPECT_GE(inARow, 288000) << losses << " losses";
        EXPECT_FALSE(sound.DeviceFailed());
        sound.CloseInput();

        // --- output: 2 s of a 1 kHz tone, recorded from the sink's monitor ---
        const fs::path recording = server.Dir() / "monitor.raw";
        pid_t parec = Spawn({"parec", "--server=unix:" + (server.Dir() / "native").string(),
                             "--device=speakers.monitor", "--format=s16le", "--rate=24000",
                             "--channels=2", "--raw", "--latency-msec=20"},
                            server.Env(), recording.string());
        ASSERT_GT(parec, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(sound.OpenOutput());
        constexpr int blocks = 94;  // 2 s
        std::vector<int16_t> tone(blocks * 512);
        for (size_t n = 0; n < tone.size(); ++n) {
            tone[n] = static_cast<int16_t>(
                std::lround(8000.0 * std::sin(2 * std::numbers::pi * 1000.0 * n / 24000.0 + 0.3)));
        }
        const auto outputDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int b = 0; b < blocks && std::chrono::steady_clock::now() < outputDeadline;) {
            int index = -1;
            int16_t* buffer = sdr.OutQueued < 10 ? sound.TakeOutputBuffer(index) : nullptr;
            if (buffer == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            for (int n = 0; n < 512; ++n) buffer[2 * n] = buffer[2 * n + 1] = tone[b * 512 + n];
            ASSERT_TRUE(sound.QueueOutput(index));
            ++b;
        }
        while (sdr.OutQueued > 0 && std::chrono::steady_clock::now() < outputDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(sdr.OutQueued, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_FALSE(sound.DeviceFailed());
        sound.CloseOutput();
        StopChild(parec);

        const std::string raw = ReadWholeFile(recording);
        std::vector<int16_t> monitor(raw.size() / 2);
        std::memcpy(monitor.data(), raw.data(), monitor.size() * 2);
        // Where the tone begins: its first 64 frames, matched exactly.
        size_t start = 0;
        bool found = false;
        for (; start + 2 * 64 <= monitor.size(); start += 2) {
            bool match = true;
            for (size_t n = 0; n < 64 && match; ++n) match = monitor[start + 2 * n] == tone[n];
            if (match) {
                found = true;
                break;
            }
        }
        ASSERT_TRUE(found) << "the tone is not in the " << monitor.size() / 2 << " recorded frames";
        // Then every frame of it, both channels, without a gap, a repeat or a changed sample, up
        // to where closing the card cut off what the server still held (then only silence).
        const size_t recorded = (monitor.size() - start) / 2;
        size_t intact = 0;
        while (intact < std::min(tone.size(), recorded) &&
               monitor[start + 2 * intact] == tone[intact] &&
               monitor[start + 2 * intact + 1] == tone[intact]) {
            ++intact;
        }
        EXPECT_GE(intact, tone.size() * 9 / 10) << "the tone breaks at frame " << intact;
        for (size_t n = intact; n < std::min(tone.size(), recorded); ++n) {
            ASSERT_EQ(monitor[start + 2 * n], 0) << "frame " << n << " after the cut at " << intact;
            ASSERT_EQ(monitor[start + 2 * n + 1], 0) << "frame " << n;
        }
        RecordProperty("tone_frames_intact", std::to_string(intact));
    }
    EXPECT_EQ(sink.All(), "");
}

// --- the receiver run on the private server, and its faults ---

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool WaitUntil(const std::function<bool()>& done, int ms,
               const std::function<void()>& meanwhile = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (meanwhile) meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

const std::string GoneAway =
    "There is no sound driver for this device, or the device has gone away.";

// A receiver as trevix-listen runs it: PortAudio, the dongle's pipe source, the null sink; the
// owner's thread is the test's, which runs what the run posts (a run ended by a device).
struct LiveRun {
    LiveRun() {
        run.PLLfreq = 145795000;
        sdr.OutCardName = "TestSpeakers";
    }
    void Pump() {
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard<std::mutex> lock(m);
                if (posts.empty()) return;
                f = std::move(posts.front());
                posts.pop_front();
            }
            f();
        }
    }
    bool StartOnTheServer() {
        if (!wave.Initialised() || !sound.FindSoundDevices(false, {})) return false;
        if (!run.Start()) return false;
        // Blocks going through: a second's worth of buffers, and some of them produced.
        return WaitUntil(
            [this] {
                return sound.InputBuffersFilled > 375 && run.ProcessIn() != nullptr &&
                       run.ProcessIn()->Counts.BlocksIn > 50;
            },
            20000, [this] { Pump(); });
    }

    testsupport::MessageRecorder sink;  // messages from any thread, in order
    TPortAudioWave wave;
    std::mutex m;
    std::deque<std::function<void()>> posts;
    TReceiver run{TReceiverLinks{.Wave = &wave}, TRunLinks{.Post = [this](std::function<void()> f) {
                      std::lock_guard<std::mutex> lock(m);
                      posts.push_back(std::move(f));
                  }}};
    TSDR& sdr = run.SDR;
    TSoundIO& sound = run.Sound();
};

#define START_PRIVATE_SERVER(server)                                                           \
    if (system("command -v pulseaudio >/dev/null 2>&1 && command -v pactl >/dev/null 2>&1") != \
        0) {                                                                                   \
        GTEST_SKIP() << "pulseaudio or pactl is not installed (scripts/install-deps.sh)";      \
    }                                                                                          \
    PrivateServer server;                                                                      \
    if (!server.Started()) GTEST_SKIP() << "the private server did not start:\n" << server.Log()

// A server that stops answering (SIGSTOP): PortAudio's stop waits for it without end, so the
// layer gives the streams up. Stop returns in about 0.6 s (500 ms for the first stream, 100 ms
// for the second); 5 s is the bound of a hang, not the figure.
TEST(LivePulseAudio, StopReturnsWhileTheServerIsFrozen) {
    START_PRIVATE_SERVER(server);
    PipeFeeder feeder(server.Fifo(), std::make_shared<TSimCounterSignal>());
    PinAlsaPlugins();
    LiveRun live;
    ASSERT_TRUE(live.StartOnTheServer()) << live.sink.All();

    kill(server.Pid(), SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    live.run.Stop();
    const double stopped = Seconds(start);
    kill(server.Pid(), SIGCONT);
    RecordProperty("stop_ms", std::to_string(static_cast<int>(stopped * 1000)));
    std::printf("Stop with the server frozen: %.0f ms\n", stopped * 1000);
    EXPECT_LT(stopped, 5.0);
    EXPECT_FALSE(live.run.Running());
    EXPECT_NE(live.sink.All().find(GoneAway), std::string::npos) << live.sink.All();
    // What was given up on comes back once the server answers again, and closes its streams.
    EXPECT_TRUE(WaitUntil([] { return TPortAudioWave::StuckCalls() == 0; }, 10000));
}

// A server that dies: the streams fail, the run ends by itself with the device error, and the
// Stop it asks for is clean.
TEST(LivePulseAudio, ARunEndsWithTheDeviceErrorWhenTheServerDies) {
    START_PRIVATE_SERVER(server);
    PipeFeeder feeder(server.Fifo(), std::make_shared<TSimCounterSignal>());
    PinAlsaPlugins();
    LiveRun live;
    ASSERT_TRUE(live.StartOnTheServer()) << live.sink.All();

    kill(server.Pid(), SIGKILL);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return !live.run.Running(); }, 10000, [&] { live.Pump(); }))
        << live.sink.All();
    std::printf("run ended %.0f ms after the server died\n", Seconds(start) * 1000);
    EXPECT_NE(live.sink.All().find(GoneAway), std::string::npos) << live.sink.All();
    EXPECT_FALSE(live.sound.InputOpen);
    EXPECT_FALSE(live.sound.OutputOpen);
    EXPECT_EQ(TPortAudioWave::StuckCalls(), 0);
}

// The output card goes away mid-run (its sink is removed): the run ends with the output's
// device error; a Start after that reports the card as missing, not as a format it refuses.
TEST(LivePulseAudio, ARemovedSinkEndsTheRunAndIsReportedAsMissing) {
    START_PRIVATE_SERVER(server);
    PipeFeeder feeder(server.Fifo(), std::make_shared<TSimCounterSignal>());
    PinAlsaPlugins();
    LiveRun live;
    ASSERT_TRUE(live.StartOnTheServer()) << live.sink.All();

    ASSERT_TRUE(server.Pactl("unload-module module-null-sink"));
    EXPECT_TRUE(WaitUntil([&] { return !live.run.Running(); }, 10000, [&] { live.Pump(); }))
        << live.sink.All();
    EXPECT_NE(live.sink.All().find("Audio output error: " + GoneAway), std::string::npos)
        << live.sink.All();

    live.sink.Clear();
    EXPECT_FALSE(live.run.Start());
    EXPECT_EQ(live.sink.All(), "fatal: Bad SoundCard Device\n");
    EXPECT_FALSE(live.sound.InputOpen);
}

// The dongle sends nothing for 5 s: the status says so within a second, the capture side does
// not spin meanwhile, and the blocks come back as soon as the samples do.
TEST(LivePulseAudio, AStalledSourceIsReportedAndTheSoundComesBack) {
    START_PRIVATE_SERVER(server);
    PipeFeeder feeder(server.Fifo(), std::make_shared<TSimCounterSignal>());
    PinAlsaPlugins();
    LiveRun live;
    ASSERT_TRUE(live.StartOnTheServer()) << live.sink.All();
    EXPECT_FALSE(live.sound.InputStalled);

    feeder.Pause(true);
    const auto stallStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return bool(live.sound.InputStalled); }, 3000));
    const double reported = Seconds(stallStart);
    const double cpuBefore = ProcessCpuSeconds();
    const auto cpuStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(stallStart + std::chrono::seconds(5));
    const double cpuShare = (ProcessCpuSeconds() - cpuBefore) / Seconds(cpuStart);
    EXPECT_TRUE(live.sound.InputStalled);
    EXPECT_TRUE(live.run.Running());

    const int64_t blocksBefore = live.run.ProcessIn()->Counts.BlocksIn;
    feeder.Pause(false);
    const auto resumeStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return !live.sound.InputStalled && live.run.ProcessIn()->Counts.BlocksIn > blocksBefore;
        },
        5000, [&] { live.Pump(); }));
    const double back = Seconds(resumeStart);
    std::printf(
        "stall reported after %.0f ms; process CPU during the stall %.0f %% of a core; "
        "blocks back %.0f ms after the samples\n",
        reported * 1000, cpuShare * 100, back * 1000);
    RecordProperty("stall_cpu_percent", std::to_string(static_cast<int>(cpuShare * 100)));
    RecordProperty("sound_back_ms", std::to_string(static_cast<int>(back * 1000)));
    // A capture thread polling flat out takes most of a core.
    EXPECT_LT(cpuShare, 0.5);
    EXPECT_LT(back, 3.0);
    EXPECT_TRUE(live.run.Running());
    live.run.Stop();
    EXPECT_EQ(live.sink.All(), "") << live.sink.All();
}

// trevix-listen as a user runs it: nothing on stderr but its own messages; with the server
// frozen, a second Ctrl-C ends it at once.
TEST(LivePulseAudio, TheListenToolIsQuietAndASecondInterruptEndsIt) {
    START_PRIVATE_SERVER(server);
    PipeFeeder feeder(server.Fifo(), std::make_shared<TSimCounterSignal>());
    const fs::path out = server.Dir() / "listen.out";
    std::vector<std::string> env = server.Env();
    pid_t tool = Spawn({TREVIX_LISTEN, "--output-card", "TestSpeakers", "--seconds", "2"}, env,
                       out.string());
    ASSERT_GT(tool, 0);
    int status = 0;
    ASSERT_TRUE(WaitUntil([&] { return waitpid(tool, &status, WNOHANG) == tool; }, 30000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ReadWholeFile(out.string() + ".err");
    EXPECT_NE(ReadWholeFile(out).find("output: TestSpeakers"), std::string::npos)
        << ReadWholeFile(out);
    std::istringstream err(ReadWholeFile(out.string() + ".err"));
    for (std::string line; std::getline(err, line);)
        EXPECT_EQ(line.rfind("trevix-listen: ", 0), 0u) << "not our message: " << line;

    tool = Spawn({TREVIX_LISTEN, "--output-card", "TestSpeakers"}, env, out.string());
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(
        WaitUntil([&] { return ReadWholeFile(out).find(" 2.0 s ") != std::string::npos; }, 30000))
        << ReadWholeFile(out) << ReadWholeFile(out.string() + ".err");
    kill(server.Pid(), SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    kill(tool, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(tool, SIGINT);
    const bool ended = WaitUntil([&] { return waitpid(tool, &status, WNOHANG) == tool; }, 5000);
    const double took = Seconds(start);
    kill(server.Pid(), SIGCONT);
    if (!ended) {
        kill(tool, SIGKILL);
        waitpid(tool, &status, 0);
    }
    ASSERT_TRUE(ended);
    std::printf("trevix-listen ended %.0f ms after the first of two interrupts\n", took * 1000);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
}

}  // namespace
