#include "tools/trevix-spectrum/SpectrumRig.h"

#include <QCoreApplication>
#include <cstdlib>

#include "app/FrequencyEntry.h"
#include "dsp/Agc.h"

const char* const SpectrumUsage =
    "usage: trevix-spectrum FILE.wav [--mode AM|ECSS|FM|LSB|USB|CW] [--tune HZ]\n"
    "                       [--zoom 1|2|4|8|16] [--waterfall] [--both] [--average] [--smeter]\n"
    "                       [--seconds S]\n"
    "Shows the spectrum-and-waterfall window over a receiver that plays the I/Q recording in a\n"
    "loop on simulated sound devices, in real time. --waterfall shows the waterfall alone,\n"
    "--both the spectrum over it.\n";

namespace {

bool ParseMode(const std::string& v, int32_t& mode) {
    const char* names[] = {"AM", "ECSS", "FM", "LSB", "USB", "CW"};
    for (int m = 1; m <= 6; ++m) {
        if (v == names[m - 1]) {
            mode = m;
            return true;
        }
    }
    return false;
}

bool ParseNumber(const std::string& v, double& number) {
    char* end = nullptr;
    number = std::strtod(v.c_str(), &end);
    return !v.empty() && end != nullptr && *end == '\0';
}

}  // namespace

bool ParseSpectrumOptions(const std::vector<std::string>& args, TSpectrumOptions& o,
                          std::string& error) {
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        auto value = [&](std::string& v) {
            if (k + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++k];
            return true;
        };
        std::string v;
        double number = 0.0;
        if (a == "--help" || a == "-h") {
            o.Help = true;
        } else if (a == "--mode") {
            if (!value(v)) return false;
            if (!ParseMode(v, o.Mode)) {
                error = "unknown mode " + v;
                return false;
            }
        } else if (a == "--tune") {
            if (!value(v)) return false;
            if (!ParseNumber(v, number) || number < 150000.0 || number > 2100000000.0) {
                error = "--tune takes a frequency from 150000 to 2100000000 Hz";
                return false;
            }
            o.TuneHz = number;
        } else if (a == "--zoom") {
            if (!value(v)) return false;
            if (!ParseNumber(v, number) || !TSpanModel::IsZoomFactor(static_cast<int>(number)) ||
                number != static_cast<int>(number)) {
                error = "--zoom takes 1, 2, 4, 8 or 16";
                return false;
            }
            o.Zoom = static_cast<int>(number);
        } else if (a == "--waterfall") {
            o.Waterfall = true;
            o.Spectrum = false;
        } else if (a == "--both") {
            o.Waterfall = true;
            o.Spectrum = true;
        } else if (a == "--average") {
            o.Average = true;
        } else if (a == "--smeter") {
            o.SMeter = true;
        } else if (a == "--seconds") {
            if (!value(v)) return false;
            if (!ParseNumber(v, number) || number <= 0.0) {
                error = "--seconds takes a positive number";
                return false;
            }
            o.Seconds = number;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown argument " + a;
            return false;
        } else if (o.File.empty()) {
            o.File = a;
        } else {
            error = "one file only";
            return false;
        }
    }
    if (o.File.empty() && !o.Help) {
        error = "no I/Q file given";
        return false;
    }
    return true;
}

double DefaultTunedHz(int64_t centreHz, int32_t mode) {
    double offset = 8000.0;
    if (mode == ModeLSB) offset = -5000.0;
    if (mode == ModeUSB) offset = 5000.0;
    if (mode == ModeCW) offset = 3000.0;
    return static_cast<double>(centreHz) + offset;
}

namespace {

TSimWaveAudio::TOptions ClockFor(const TSpectrumOptions& o) {
    TSimWaveAudio::TOptions clock;
    clock.Clock = o.LockStep ? TSimWaveAudio::TClock::LockStep : TSimWaveAudio::TClock::FreeRun;
    clock.Speed = o.Speed;
    clock.LockStepBuffers = 2;
    clock.PatienceMs = 120000;
    return clock;
}

}  // namespace

TSpectrumRig::TSpectrumRig(const TSpectrumOptions& options)
    : Options(options), Wave(ClockFor(options)) {
    Env = TRecordEnv{options.RecordFolder.empty() ? ProgramFolder() : options.RecordFolder,
                     SystemTimeNow, &FCD.PLLfreq};
    Reader = std::make_unique<TWavIO>(TWavIOLinks{Env, RecordBits, SW.LoopPlayback});
    IQWriter = std::make_unique<TWavIO>(TWavIOLinks{Env, RecordBits, SW.LoopPlayback});
    MP3Writer = std::make_unique<TWavIO>(TWavIOLinks{Env, RecordBits, SW.LoopPlayback});
    Playback = std::make_unique<TWavPlayback>(*Reader);
    IQRecorder = std::make_unique<TWavIQRecorder>(*IQWriter);
    MP3Sink = std::make_unique<TWavMp3Writer>(*MP3Writer);
    Files = std::make_unique<TWavRecorderFiles>(*IQWriter, *MP3Writer, Env);
    Recording = std::make_unique<TRecordControl>(SW, FCD, *Files);
    Receiver = std::make_unique<TReceiver>(
        TReceiverLinks{
            .SDR = &SDR, .SW = &SW, .Main = &Main, .PLLfreq = &FCD.PLLfreq, .Wave = &Wave},
        TRunLinks{.PlaybackReader = Playback.get(),
                  .IQWriter = IQRecorder.get(),
                  .MP3Writer = MP3Sink.get(),
                  .FCD = &FCD,
                  .Post = [](std::function<void()> f) {
                      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f),
                                                Qt::QueuedConnection);
                  }});
    Wave.AddInputDevice({DongleName, nullptr, 0.0});
    Wave.AddOutputDevice({SpeakersName, 0.0, 0});
    Main.AttachSpectrumWindow(&Span);
}

TSpectrumRig::~TSpectrumRig() {
    labels_.stop();
    Stop();
    window_.reset();
    Main.AttachSpectrumWindow(nullptr);
}

bool TSpectrumRig::Open(std::string& error) {
    CentreHz = Reader->OpenForReading(Options.File);
    if (CentreHz == 1) {
        error = Options.File + ": not a playable I/Q WAV file";
        return false;
    }
    if (CentreHz == 0) {
        error = Options.File + ": the file names no centre frequency";
        return false;
    }

    // What the start-up and the playback transport set for a file without a dongle.
    Main.PlaybackOnly = true;
    FCD.PLLfreq = static_cast<int32_t>(CentreHz);
    FCD.LoFrozen = true;
    for (auto& slot : SDR.ZoomLO) slot = static_cast<int32_t>(CentreHz);
    SDR.Mode = Options.Mode;
    SDR.TunedFreq = Options.TuneHz.value_or(DefaultTunedHz(CentreHz, Options.Mode));
    Main.PrevTunedFreq = SDR.TunedFreq;
    ApplyAgcSpeed(SDR, 2);
    Main.VolumeLevel = 50.0f;
    SDR.OutCardName = "Speakers";
    SW.InputFromFile = true;
    SW.LoopPlayback = true;
    SW.PlaybackHalted = false;
    SW.AutoDC = true;
    Span.SetSpanAround(FCD.PLLfreq);

    window_ =
        std::make_unique<TSW>(TSWLinks{SW, Span, SDR, FCD, Main.Running, nullptr, Recording.get()});
    TSW& w = *window_;
    w.SetInfoText(QString::fromStdString(WheelStepInfoText(1000)));
    w.AverageOn = Options.Average;
    w.SetSMeterVisible(Options.SMeter);
    w.ZoomClick(Options.Zoom);
    if (Options.Waterfall) w.WFallClick();
    if (!Options.Spectrum) w.SpectrumClick();
    w.SetTunedText(QString::fromStdString(TunedLabelText(SDR.TunedFreq)));
    labels_.setInterval(100);
    QObject::connect(&labels_, &QTimer::timeout, [this] {
        if (!Main.FreqDisplayDirty) return;
        Main.FreqDisplayDirty = false;
        window_->SetTunedText(QString::fromStdString(TunedLabelText(SDR.TunedFreq)));
    });
    labels_.start();

    if (!Receiver->Sound().FindSoundDevices(false, {})) {
        error = "the simulated sound devices were not found";
        return false;
    }
    return true;
}

bool TSpectrumRig::Start() { return Receiver->Start(); }

void TSpectrumRig::Stop() {
    if (Receiver) Receiver->Stop();
}
