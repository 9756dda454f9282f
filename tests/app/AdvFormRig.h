// Shared by the Advanced window's Qt tests: the program-life objects the main window would hold
// (receiver state, spectrum window state, the dongle link on an emulated dongle, the main
// window's logic, the span model, the settings record, the playback reader), a receiver on
// simulated sound devices, and the window over them; and the recordings it plays, written by
// the program's own WAV writer (a split recording of three files among them).
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QRect>
#include <QtTest>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AdvForm.h"
#include "app/FrequencyEntry.h"
#include "app/MainState.h"
#include "app/Settings.h"
#include "display/SWF.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "engine/Receiver.h"
#include "platform/Hid.h"
#include "platform/WaveAudioSim.h"
#include "recording/RecordName.h"
#include "recording/WavIO.h"

namespace advtest {

constexpr int32_t CentreHz = 145800000;

inline TSystemTime RecordingStart() {
    TSystemTime t;
    t.Year = 2014;
    t.Month = 3;
    t.Day = 3;
    t.DayOfWeek = 1;
    t.Hour = 14;
    t.Minute = 5;
    t.Second = 9;
    return t;
}

// `seconds` of I/Q at 16 bits into `path` (a tone whose level steps with each block), split
// into a new file after every `splitSeconds`; the continuations are named by MakeRecordName in
// the same folder. Returns the files of the recording, first to last (empty on failure).
inline std::vector<std::string> WriteRecording(const std::string& path, double seconds,
                                               double splitSeconds = 1e9) {
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    Relaxed<int32_t> pll(CentreHz);
    Relaxed<int32_t> bits(16);
    Relaxed<bool> loop(false);
    // The clock runs with the samples written, so each part starts at its own second.
    int64_t written = 0;
    const TRecordEnv env{folder,
                         [&written] {
                             TSystemTime t = RecordingStart();
                             t.Second = static_cast<uint16_t>(t.Second + written / 192000);
                             return t;
                         },
                         &pll};
    const int64_t split = static_cast<int64_t>(splitSeconds * 192000) * 4;
    TWavIO writer(TWavIOLinks{env, bits, loop, split});
    std::vector<std::string> files{path};
    if (!writer.OpenForWriting(path, TWavIO::TCreate::Replace)) return {};
    std::vector<int32_t> i(512), q(512);
    const int blocks = static_cast<int>(seconds * 192000 / 512);
    for (int b = 0; b < blocks; ++b) {
        for (int k = 0; k < 512; ++k) {
            const double phase = 2.0 * 3.14159265358979 * 5000.0 * (b * 512 + k) / 192000.0;
            i[k] = static_cast<int32_t>(std::cos(phase) * 2000.0) * 256;
            q[k] = static_cast<int32_t>(std::sin(phase) * 2000.0) * 256;
        }
        const std::string before = writer.WriterName();
        if (!writer.WriteIQ(i.data(), q.data(), 512)) return {};
        written += 512;
        if (writer.WriterName() != before) files.push_back(writer.WriterName());
    }
    if (!writer.CloseWriter("")) return {};
    return files;
}

// A plain 16-bit stereo 192 kHz file without "auxi" or "rcvr" chunk: no centre frequency.
inline bool WritePlainFile(const std::string& path, double seconds) {
    const uint32_t frames = static_cast<uint32_t>(seconds * 192000);
    const uint32_t data = frames * 4;
    std::vector<uint8_t> f(44 + data, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) f[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    auto put16 = [&](std::size_t at, uint32_t v) {
        f[at] = static_cast<uint8_t>(v);
        f[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(&f[0], "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(&f[8], "WAVE", 4);
    std::memcpy(&f[12], "fmt ", 4);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 192000);
    put32(28, 192000 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&f[36], "data", 4);
    put32(40, data);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    return std::fclose(out) == 0 && ok;
}

// A recording whose "auxi" chunk names `centreHz` (any 32-bit value).
inline bool WriteRecordingAt(const std::string& path, uint32_t centreHz, double seconds) {
    if (WriteRecording(path, seconds).empty()) return false;
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return false;
    uint8_t le[4] = {uint8_t(centreHz), uint8_t(centreHz >> 8), uint8_t(centreHz >> 16),
                     uint8_t(centreHz >> 24)};
    const bool ok = std::fseek(f, 76, SEEK_SET) == 0 && std::fwrite(le, 1, 4, f) == 4;
    return std::fclose(f) == 0 && ok;
}

// The playback source of the run: the reader, watched. Every block read is noted with the
// thread that read it, the file it came from and the position in the whole recording.
class TWatchedPlayback final : public TPlaybackSource {
  public:
    struct TRead {
        std::thread::id Thread;
        std::string File;
        double Fraction;
        int Frames;
    };
    explicit TWatchedPlayback(TWavIO& reader) : reader_(reader) {}
    int ReadBlock(int32_t* i, int32_t* q, int frames) override {
        const int n = reader_.ReadBlock(i, q, frames);
        std::lock_guard<std::mutex> lock(lock_);
        reads_.push_back(
            TRead{std::this_thread::get_id(), reader_.ReaderName(), reader_.PlayedFraction(), n});
        return n;
    }
    void Rewind() override {
        reader_.Rewind();
        std::lock_guard<std::mutex> lock(lock_);
        rewoundTo_ = reader_.ReaderName();
    }
    // The file the last rewind of the run left the reader on.
    std::string RewoundTo() const {
        std::lock_guard<std::mutex> lock(lock_);
        return rewoundTo_;
    }
    std::vector<TRead> Reads() const {
        std::lock_guard<std::mutex> lock(lock_);
        return reads_;
    }
    std::size_t Count() const {
        std::lock_guard<std::mutex> lock(lock_);
        return reads_.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(lock_);
        reads_.clear();
    }

  private:
    TWavIO& reader_;
    mutable std::mutex lock_;
    std::vector<TRead> reads_;
    std::string rewoundTo_;
};

inline TSimWaveAudio::TOptions SimClock() {
    TSimWaveAudio::TOptions o;
    o.Clock = TSimWaveAudio::TClock::LockStep;
    o.Speed = 8.0;
    o.LockStepBuffers = 2;
    o.PatienceMs = 120000;
    return o;
}

struct AdvRig {
    static constexpr const char* DongleName = "FUNcube Dongle V2.0: USB Audio (simulated)";
    static constexpr const char* SpeakersName = "Speakers (simulated)";

    // playbackOnly: no dongle was found at start-up; else the emulated dongle is open.
    explicit AdvRig(bool playbackOnly = true)
        : Receiver(
              TReceiverLinks{
                  .SDR = &SDR, .SW = &SW, .Main = &Main, .PLLfreq = &FCD.PLLfreq, .Wave = &Wave},
              TRunLinks{
                  .PlaybackReader = &Playback, .FCD = &FCD, .Post = [](std::function<void()> f) {
                      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f),
                                                Qt::QueuedConnection);
                  }}) {
        Main.PlaybackOnly = playbackOnly;
        if (!playbackOnly) {
            std::string text;
            FCD.Open(text);
        }
        Main.AttachSpectrumWindow(&Span);
        Span.PlotResized(835, 351);
        Wave.AddInputDevice({DongleName, nullptr, 0.0});
        Wave.AddOutputDevice({SpeakersName, 0.0, 0});
        SDR.OutCardName = "Speakers";
        SDR.Mode = ModeUSB;
        Main.VolumeLevel = 30.0f;
        Receiver.Sound().FindSoundDevices(playbackOnly, {});
        Form = std::make_unique<TAdvForm>(Links());
    }
    ~AdvRig() {
        Form.reset();
        Receiver.Stop();
        Main.AttachSpectrumWindow(nullptr);
    }
    AdvRig(const AdvRig&) = delete;
    AdvRig& operator=(const AdvRig&) = delete;

    TAdvLinks Links() {
        TAdvLinks l{SDR, SW, Span, FCD, Main, Receiver, Settings, Reader, &Entry};
        l.SetStartStopVisible = [this](bool visible) { StartStopVisible = visible; };
        l.SelectZoom1 = [this] {
            ++Zoom1Selected;
            Span.Z1Click();
        };
        l.SetSMeterVisible = [this](bool visible) { SMeterVisible = visible; };
        l.SetAverageOn = [this](bool on) { AverageOn = on; };
        l.WheelDirChanged = [this](int32_t dir) { MenuWheelDir = dir; };
        l.ChooseFile = [this](const QString& folder) -> std::optional<QString> {
            AskedFolders.push_back(folder);
            return NextFile;
        };
        l.WarningBox = [this](const std::string& text, const std::string& caption) {
            Boxes.push_back(caption + ": " + text);
        };
        return l;
    }

    TAdvForm& W() { return *Form; }

    TSimWaveAudio Wave{SimClock()};
    TSDR SDR;
    TSWState SW{SDR};
    HidEmulator Hid;
    TFCD FCD{Hid, Hid.clock(), [this] { return Main.PlaybackOnly; }};
    TMainState Main{SDR, FCD};
    TSpanModel Span{SW, SDR, FCD, Main};
    TSettings Settings;
    TFrequencyEntry Entry;
    Relaxed<int32_t> RecordBits{16};
    TRecordEnv Env{"", RecordingStart, &FCD.PLLfreq};
    TWavIO Reader{TWavIOLinks{Env, RecordBits, SW.LoopPlayback}};
    TWatchedPlayback Playback{Reader};
    TReceiver Receiver;
    std::unique_ptr<TAdvForm> Form;

    // What the window asked of the others.
    bool StartStopVisible = true;
    int Zoom1Selected = 0;
    bool SMeterVisible = true;
    bool AverageOn = false;
    int32_t MenuWheelDir = -1;
    std::optional<QString> NextFile;  // what the file dialog answers
    std::vector<QString> AskedFolders;
    std::vector<std::string> Boxes;
};

}  // namespace advtest
