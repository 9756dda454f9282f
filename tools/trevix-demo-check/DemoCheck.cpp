/*
 * Runs the receiver for a set time on an emulated dongle and measures the samples its simulated
 * output card played. ParseDemoCheckOptions fills the options, from which RunDemoCheck builds a
 * demo sound layer and a RunListen call over one shared emulator. The S-meter is read from the
 * text RunListen prints, the levels from the samples the card kept. With a real output card the
 * function returns before measuring, with only the run's status.
 */
#include "tools/trevix-demo-check/DemoCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>

#include "demo/DemoWaveAudio.h"
#include "dongle/Fcdstuff.h"
#include "recording/AudioWav.h"
#include "tools/options/ToolOptions.h"
#include "tools/trevix-listen/ListenTool.h"

namespace {

// Each name needs its branch in ParseDemoCheckOptions: an option listed here without one would be
// accepted and silently ignored.
constexpr TToolOption CheckOptions[] = {
    {"mode", "M", "AM, ECSS, FM, LSB, USB or CW, or the mode number 1 .. 6 (default USB)"},
    {"tune", "HZ", "the frequency to listen to (145820000: the 2 m USB station)"},
    {"seconds", "S", "how long the receiver runs (12)"},
    {"volume", "V", "volume 0 to 100 (50)"},
    {"out", "FILE", "write what the card played to FILE (16-bit stereo WAV, 24000/s)"},
    {"speech-folder", "DIR", "look for the demo phrases in DIR first"},
    {"output-card", "NAME", "play on the real card NAME (a part of its name); measure nothing"},
    {"help", nullptr, "this text", 'h'},
};

// The floor turns silence into -400 dB, the value the result's levels start with, instead of minus
// infinity.
double Dbfs(double x) { return 20.0 * std::log10(std::max(x, 1e-20)); }

}  // namespace

const std::string DemoCheckUsage =
    "usage: trevix-demo-check [--mode M] [--tune HZ] [--seconds S] [--volume V] [--out FILE.wav]\n"
    "                         [--speech-folder DIR] [--output-card NAME]\n"
    "Runs the receiver on the demo band (the emulated dongle and a simulated dongle sound card)\n"
    "into a silent simulated card and measures what it played: RMS and peak level and the\n"
    "speech-to-pause ratio. With --output-card it plays on that card instead.\n"
    "options:\n" +
    ToolOptionsHelp(CheckOptions);

std::span<const TToolOption> DemoCheckToolOptions() { return CheckOptions; }

// Options are stored as they are found, so o may be partly changed when this returns false, and a
// repeated option keeps its last value. --help does not end the parse: a bad argument after it
// still fails.
bool ParseDemoCheckOptions(const std::vector<std::string>& args, TDemoCheckOptions& o,
                           std::string& error) {
    std::vector<std::string> operands;
    const bool ok = ParseToolOptions(
        args, CheckOptions,
        [&](const TToolOption& option, const std::string& v) {
            const std::string a = std::string("--") + option.Name;
            double number = 0.0;
            if (a == "--help") {
                o.Help = true;
            } else if (a == "--mode") {
                return ToolModeValue(v, o.Mode, error);
            } else if (a == "--tune") {
                return ToolTuneValue(v, o.TuneHz, error);
            } else if (a == "--seconds") {
                return ToolSecondsValue(v, o.Seconds, error);
            } else if (a == "--volume") {
                if (!ToolNumber(v, number) || number < 0.0 || number > 100.0) {
                    error = "--volume takes 0 to 100";
                    return false;
                }
                o.Volume = static_cast<float>(number);
            } else if (a == "--out") {
                o.Out = v;
            } else if (a == "--speech-folder") {
                o.SpeechFolder = v;
            } else if (a == "--output-card") {
                o.OutputCard = v;
            }
            return true;
        },
        operands, error);
    if (!ok) return false;
    if (!operands.empty()) {
        error = "unknown argument " + operands.front();
        return false;
    }
    // --seconds already refuses such a value; this covers one the caller had put in o beforehand.
    if (o.Seconds <= 0.0) {
        error = "--seconds must be above 0";
        return false;
    }
    return true;
}

TDemoCheckResult RunDemoCheck(const TDemoCheckOptions& o, std::ostream& out, std::ostream& err) {
    TDemoCheckResult result;
    HidEmulator hid;
    PrepareDemoDongle(hid);
    TFCD fcd(hid, hid.clock());
    std::string text;
    if (!fcd.Open(text)) {
        err << "trevix-demo-check: the emulated dongle did not open\n";
        return result;
    }
    TDemoOptions demo;
    const bool real = !o.OutputCard.empty();
    demo.Outputs = real ? TDemoOptions::TOutputs::Auto : TDemoOptions::TOutputs::Simulated;
    demo.Band.SpeechFolder = o.SpeechFolder;
    demo.Speed = o.Speed;
    demo.LockStep = o.Speed != 1.0;
    std::unique_ptr<TDemoWaveAudio> wave = MakeDemoWaveAudio(hid, demo);
    result.SpeechFromFiles = wave->Band()->SpeechFromFiles();
    // Auto can end up on simulated outputs, where the named card would play nothing, so that
    // counts as a failed run.
    if (real && wave->SimulatedOutputs()) {
        err << "trevix-demo-check: the sound system has no output card\n";
        return result;
    }

    TListenOptions listen;
    listen.Mode = o.Mode;
    listen.TuneHz = o.TuneHz;
    listen.Volume = o.Volume;
    listen.Seconds = o.Seconds;
    listen.OutputCard = real ? o.OutputCard : DemoSpeakersName;
    // The text is collected first because the S-meter is searched for in it below; out therefore
    // gets nothing until the run is over.
    std::ostringstream lines;
    const int status = RunListen(listen, *wave, &fcd, lines, err, [] { return false; });
    out << lines.str();
    if (real) {
        result.Ok = status == 0;
        return result;
    }
    // The S-meter of the last progress line ("...  S  85  blocks ...").
    const std::string all = lines.str();
    const auto at = all.rfind("  S ");
    // In "  S  85" the search matches the first four characters; atoi skips the space that is left
    // and gives 85. Without a match SMeter stays 0.
    if (at != std::string::npos) result.SMeter = std::atoi(all.c_str() + at + 4);

    const std::vector<int16_t> played = wave->Simulated().Played(0);
    const std::size_t frames = played.size() / 2;
    result.PlayedSeconds = static_cast<double>(frames) / 24000.0;
    if (!o.Out.empty()) {
        TAudioWavWriter writer;
        std::vector<int32_t> left(frames), right(frames);
        for (std::size_t n = 0; n < frames; ++n) {
            left[n] = int32_t(played[2 * n]) * 256;
            right[n] = int32_t(played[2 * n + 1]) * 256;
        }
        // A failed step skips the ones after it, and the function returns with Ok still false and
        // the levels unmeasured.
        if (!writer.Open(o.Out) || !writer.Write(left.data(), right.data(), int(frames)) ||
            !writer.Close()) {
            err << "trevix-demo-check: cannot write " << o.Out << '\n';
            return result;
        }
    }
    // Levels after the first half second (the AGC settling), on the left channel.
    const std::size_t from = std::min(frames, std::size_t(12000));
    // If 12000 frames or fewer were played, from equals frames, the loop does not run and both
    // levels come out as -400.
    double square = 0.0, peak = 0.0;
    std::vector<double> framePower;
    constexpr std::size_t Frame = 1200;  // 50 ms
    double frameSum = 0.0;
    for (std::size_t n = from; n < frames; ++n) {
        const double v = played[2 * n] / 32768.0;
        square += v * v;
        peak = std::max(peak, std::abs(v));
        frameSum += v * v;
        // Only whole 50 ms frames enter framePower; a shorter rest at the end still counts for RMS
        // and peak.
        if ((n - from + 1) % Frame == 0) {
            framePower.push_back(frameSum / Frame);
            frameSum = 0.0;
        }
    }
    if (frames > from) result.RmsDbfs = Dbfs(std::sqrt(square / double(frames - from)));
    result.PeakDbfs = Dbfs(peak);
    // Ten frames, half a second of measured sound, are the fewest that make tenth at least 1. With
    // 230 frames the 23 loudest are set against the 23 quietest.
    if (framePower.size() >= 10) {
        std::sort(framePower.begin(), framePower.end());
        const std::size_t tenth = framePower.size() / 10;
        double loud = 0.0, quiet = 0.0;
        for (std::size_t k = 0; k < tenth; ++k) {
            quiet += framePower[k];
            loud += framePower[framePower.size() - 1 - k];
        }
        // Both sums hold the same number of frames, so no averaging is needed: 100 times the power
        // gives 20 dB. The small terms prevent a division by zero, and total silence gives 0 dB.
        result.SnrDb = 10.0 * std::log10((loud + 1e-30) / (quiet + 1e-30));
    }
    // Ok says only that the run ended with status 0 and something was played; no level, however
    // low, makes it false.
    result.Ok = status == 0 && frames > 0;
    char line[300];
    std::snprintf(line, sizeof line,
                  "played %.1f s: RMS %.1f dBFS, peak %.1f dBFS, speech to pause %.1f dB, "
                  "S-meter %d (speech %s)\n",
                  result.PlayedSeconds, result.RmsDbfs, result.PeakDbfs, result.SnrDb,
                  result.SMeter, result.SpeechFromFiles ? "from the phrase files" : "synthetic");
    out << line << std::flush;
    return result;
}
