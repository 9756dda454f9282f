/*
 * Parses the command line of the spectrum viewer and builds the receiver, recorders and window
 * that play an I/Q file over simulated sound devices. The constructor only wires the parts
 * together, mostly by pointers and references to state the rig owns. Open then reads the file's
 * centre frequency, sets that shared state as for playback without a dongle and creates the
 * window, so it has to succeed before Start runs the receiver. Calls from the receiver reach the
 * window's thread through Qt's event queue. The destructor undoes this in an order that leaves no
 * timer or receiver using a destroyed window.
 */
#include "tools/trevix-spectrum/SpectrumRig.h"

#include <QCoreApplication>
#include <cmath>
#include <cstdlib>

#include "app/FrequencyEntry.h"
#include "dsp/Agc.h"
#include "platform/ProgramFolder.h"
#include "tools/options/ToolOptions.h"

// Serves both the parser and the help text. A null value name marks a switch without a value. Each
// name needs a matching branch in ParseSpectrumOptions: one without a branch would be accepted and
// do nothing.
constexpr TToolOption SpectrumOptions[] = {
    {"mode", "M", "AM, ECSS, FM, LSB, USB or CW, or the mode number 1 .. 6 (default USB)"},
    {"tune", "HZ", "the tuned frequency, 150000 to 2100000000 Hz (default: beside the centre)"},
    {"zoom", "Z", "zoom 1, 2, 4, 8 or 16 (1)"},
    {"waterfall", nullptr, "the waterfall alone"},
    {"both", nullptr, "the spectrum over the waterfall"},
    {"average", nullptr, "the averaged spectrum"},
    {"smeter", nullptr, "the S-meter"},
    {"seconds", "S", "close after S seconds (default: when the window is closed)"},
    {"record", "iq|mp3|both", "record from the start to the end, into the recordings folder"},
    {"cpu", nullptr, "at the end, the CPU time per wall second from 1 s on, as a share of a core"},
    {"paint-times", nullptr, "at the end, the count, mean and longest time of the plot's paints"},
    {"hidden", nullptr, "no window shown: the receiver and the display thread alone"},
    {"screenshot", "FILE", "at the end (needs --seconds), the window as a PNG picture"},
    {"wf-speed", "0-100", "the waterfall speed slider (69: a line every 35 ms)"},
    {"plot-width", "N", "the window sized for a plot N pixels wide (835)"},
    {"help", nullptr, "this text", 'h'},
};

// Built during static initialisation; the option table is constexpr and so is ready by then.
const std::string SpectrumUsage =
    "usage: trevix-spectrum FILE.wav [--mode AM|ECSS|FM|LSB|USB|CW] [--tune HZ]\n"
    "                       [--zoom 1|2|4|8|16] [--waterfall] [--both] [--average] [--smeter]\n"
    "                       [--seconds S] [--record iq|mp3|both] [--cpu] [--paint-times] "
    "[--hidden] [--screenshot FILE]\n"
    "                       [--wf-speed 0-100] [--plot-width N]\n"
    "Shows the spectrum-and-waterfall window over a receiver that plays the I/Q recording in a\n"
    "loop on simulated sound devices, in real time. --waterfall shows the waterfall alone,\n"
    "--both the spectrum over it.\n"
    "options:\n" +
    ToolOptionsHelp(SpectrumOptions);

std::span<const TToolOption> SpectrumToolOptions() { return SpectrumOptions; }

// Fills o as the options arrive, so on failure it may be partly changed. Checks that involve
// several options wait until all are read, since their order on the command line is free.
bool ParseSpectrumOptions(const std::vector<std::string>& args, TSpectrumOptions& o,
                          std::string& error) {
    std::vector<std::string> operands;
    const bool ok = ParseToolOptions(
        args, SpectrumOptions,
        [&](const TToolOption& option, const std::string& v) {
            const std::string a = std::string("--") + option.Name;
            if (a == "--help") {
                o.Help = true;
            } else if (a == "--mode") {
                return ToolModeValue(v, o.Mode, error);
            } else if (a == "--tune") {
                double hz = 0.0;
                if (!ToolTuneValue(v, hz, error)) return false;
                o.TuneHz = hz;
            } else if (a == "--zoom") {
                double number = 0.0;
                // Whole and within 1 .. 16 before it becomes an int.
                if (!ToolNumber(v, number) || !(number >= 1.0 && number <= 16.0) ||
                    number != std::floor(number) ||
                    !TSpanModel::IsZoomFactor(static_cast<int>(number))) {
                    error = "--zoom takes 1, 2, 4, 8 or 16";
                    return false;
                }
                o.Zoom = static_cast<int>(number);
            } else if (a == "--waterfall") {
                // This and --both set the same two flags, so when both are given the later one
                // wins.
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
                return ToolSecondsValue(v, o.Seconds, error);
            } else if (a == "--record") {
                // "both" sets the two flags; any other unknown word leaves both false, which is
                // the error test below.
                o.RecordIQ = v == "iq" || v == "both";
                o.RecordMP3 = v == "mp3" || v == "both";
                if (!o.RecordIQ && !o.RecordMP3) {
                    error = "--record takes iq, mp3 or both";
                    return false;
                }
            } else if (a == "--cpu") {
                o.Cpu = true;
            } else if (a == "--paint-times") {
                o.PaintTimes = true;
            } else if (a == "--hidden") {
                o.Hidden = true;
            } else if (a == "--screenshot") {
                o.Screenshot = v;
            } else if (a == "--wf-speed" || a == "--plot-width") {
                // The two options share one check for a whole number and differ in range: the
                // speed may be 0, the width starts at 1. The negated comparison also refuses NaN,
                // before the value is converted to int.
                const bool speed = a == "--wf-speed";
                const double most = speed ? TSWState::WF1SpeedMax : TSW::MaxPlotWidth;
                double number = 0.0;
                if (!ToolNumber(v, number) || number != std::floor(number) ||
                    !(number >= (speed ? 0.0 : 1.0) && number <= most)) {
                    error = a + (speed ? " takes 0 ... 100" : " takes 1 ... 32768");
                    return false;
                }
                (speed ? o.WfSpeed : o.PlotWidth) = static_cast<int>(number);
            }
            return true;
        },
        operands, error);
    if (!ok) return false;
    // The first operand becomes the file and a second one is an error.
    for (const std::string& a : operands) {
        if (!o.File.empty()) {
            error = "one file only";
            return false;
        }
        o.File = a;
    }
    // Asking for help lifts this requirement and the one for --screenshot, so --help works alone.
    if (o.File.empty() && !o.Help) {
        error = "no I/Q file given";
        return false;
    }
    if (!o.Screenshot.empty() && o.Seconds <= 0.0 && !o.Help) {
        error = "--screenshot needs --seconds";
        return false;
    }
    return true;
}

// Puts the tuned frequency off the centre, on the side the mode listens to: with the centre at
// 145800000 Hz, USB gives 145805000 and LSB 145795000. AM, ECSS and FM keep the 8000 Hz offset.
double DefaultTunedHz(int64_t centreHz, int32_t mode) {
    double offset = 8000.0;
    if (mode == ModeLSB) offset = -5000.0;
    if (mode == ModeUSB) offset = 5000.0;
    if (mode == ModeCW) offset = 3000.0;
    return static_cast<double>(centreHz) + offset;
}

namespace {

// Chooses between a lock-step and a free-running simulated clock. The constructor calls it in its
// initialiser list, so it works from the options alone.
TSimWaveAudio::TOptions ClockFor(const TSpectrumOptions& o) {
    TSimWaveAudio::TOptions clock;
    clock.Clock = o.LockStep ? TSimWaveAudio::TClock::LockStep : TSimWaveAudio::TClock::FreeRun;
    clock.Speed = o.Speed;
    clock.LockStepBuffers = 2;
    clock.PatienceMs = 120000;
    return clock;
}

}  // namespace

// Env comes first because the reader and both writers are given it, and the adapters after them
// wrap those objects. The receiver gets raw pointers into the rig, so these parts must outlive its
// run. The centre frequency is passed as a pointer, so the value Open sets later is seen without
// wiring again.
TSpectrumRig::TSpectrumRig(const TSpectrumOptions& options)
    : Options(options), Wave(ClockFor(options)) {
    Env = TRecordEnv{
        options.RecordFolder.empty() ? ProgramFolders().Recordings : options.RecordFolder,
        SystemTimeNow, &FCD.PLLfreq};
    Reader = std::make_unique<TWavIO>(TWavIOLinks{Env, RecordBits, SW.LoopPlayback});
    IQWriter = std::make_unique<TWavIO>(TWavIOLinks{Env, RecordBits, SW.LoopPlayback});
    MP3Writer = std::make_unique<TWavIO>(TWavIOLinks{Env, RecordBits, SW.LoopPlayback});
    Playback = std::make_unique<TWavPlayback>(*Reader);
    IQRecorder = std::make_unique<TWavIQRecorder>(*IQWriter);
    MP3Sink = std::make_unique<TWavMp3Writer>(*MP3Writer);
    Files = std::make_unique<TWavRecorderFiles>(*IQWriter, *MP3Writer, Env);
    Recording = std::make_unique<TRecordControl>(SW, FCD, *Files, &Main.Running);
    // Post hands the receiver's callbacks to the application object's event loop, so they run on
    // its thread and not on the caller's. It needs a living QCoreApplication and a running loop.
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
    // The simulated dongle has no signal of its own; Open selects the file as the input.
    Wave.AddInputDevice({DongleName, nullptr, 0.0});
    Wave.AddOutputDevice({SpeakersName, 0.0, 0});
    Main.AttachSpectrumWindow(&Span);
}

// The timer's handler uses window_, so the timer stops first. The receiver stops next, while the
// window still exists; then the window goes, and last Main lets go of Span.
TSpectrumRig::~TSpectrumRig() {
    labels_.stop();
    Stop();
    window_.reset();
    Main.AttachSpectrumWindow(nullptr);
}

bool TSpectrumRig::Open(std::string& error) {
    // OpenForReading reports failure through the frequency itself: 1 means the file cannot be
    // played and 0 that it names no centre, so neither is used as a frequency.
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
    // Every zoom step gets the file's centre, so changing the zoom finds no frequency left from
    // elsewhere.
    for (auto& slot : SDR.ZoomLO) slot = static_cast<int32_t>(CentreHz);
    SDR.Mode = Options.Mode;
    // A --tune value wins; otherwise the offset follows the mode.
    SDR.TunedFreq = Options.TuneHz.value_or(DefaultTunedHz(CentreHz, Options.Mode));
    Main.PrevTunedFreq = SDR.TunedFreq;
    ApplyAgcSpeed(SDR, 2);
    Main.VolumeLevel = 50.0f;
    SDR.OutCardName = "Speakers";
    SW.InputFromFile = true;
    SW.LoopPlayback = true;
    SW.PlaybackHalted = false;
    SW.AutoDC = true;
    // Needs the PLL frequency set above, since the displayed span is laid around it.
    Span.SetSpanAround(FCD.PLLfreq);

    window_ =
        std::make_unique<TSW>(TSWLinks{SW, Span, SDR, FCD, Main.Running, nullptr, Recording.get()});
    TSW& w = *window_;
    w.SetInfoText(QString::fromStdString(WheelStepInfoText(1000)));
    w.AverageOn = Options.Average;
    w.SetSMeterVisible(Options.SMeter);
    w.ZoomClick(Options.Zoom);
    // The waterfall alone takes both clicks, one to bring it in and one to remove the spectrum;
    // --both takes only the first.
    if (Options.Waterfall) w.WFallClick();
    if (!Options.Spectrum) w.SpectrumClick();
    // Written once by hand, because the timer below updates the label only after a change has been
    // flagged.
    w.SetTunedText(QString::fromStdString(TunedLabelText(SDR.TunedFreq)));
    labels_.setInterval(100);
    // Looks ten times a second, so a burst of tuning steps costs one label update per tick. The
    // flag is cleared before the frequency is read: a change that comes in between sets it again
    // and is shown at the next tick.
    QObject::connect(&labels_, &QTimer::timeout, [this] {
        if (!Main.FreqDisplayDirty) return;
        Main.FreqDisplayDirty = false;
        window_->SetTunedText(QString::fromStdString(TunedLabelText(SDR.TunedFreq)));
    });
    labels_.start();

    // By now the window exists and the timer runs, so after a failure here the destructor has to
    // clean them up.
    if (!Receiver->Sound().FindSoundDevices(false, {})) {
        error = "the simulated sound devices were not found";
        return false;
    }
    return true;
}

// Call after Open has returned true; the result is the receiver's own.
bool TSpectrumRig::Start() { return Receiver->Start(); }

// The destructor calls this too, so a caller that stopped the rig itself causes a second
// Receiver->Stop.
void TSpectrumRig::Stop() {
    if (Receiver) Receiver->Stop();
}
