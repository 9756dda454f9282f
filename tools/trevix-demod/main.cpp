// trevix-demod: plays an I/Q WAV recording through the receiver chain, faster than real time,
// and writes what the sound card would get (16-bit stereo at 24000 Hz) and, with --mp3, the MP3
// stream of an MP3 recording.
//
// The file is read with the program's reader (recording/WavIO) and every block goes to the
// receiver's chain (TReceiver::PrepareOffline, then ProcessBlock) as the input thread feeds it,
// with the resampler held at its nominal ratio: the first, all-zero block of a start, then the
// file's blocks of 512 frames (a partial last block is not played, as in the program). The audio
// goes out through recording's audio WAV writer. Settings not given take the defaults of a new
// settings file. The summary line goes to standard error; a progress bar too, when that is a
// terminal.
//
// Exit status: 0 when the file played; 1 when it was refused or could not be opened (the
// reader's message says why); 2 for a bad command line or an output that cannot be written;
// 3 after a fatal error of the chain.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/SWF.h"
#include "dsp/Agc.h"
#include "dsp/Blankers.h"
#include "dsp/Controls.h"
#include "engine/Receiver.h"
#include "platform/Messages.h"
#include "platform/ProgramFolder.h"
#include "recording/AudioWav.h"
#include "recording/WavIO.h"
#include "tools/trevix-demod/DemodOptions.h"

namespace {

const std::string Usage =
    "usage: trevix-demod INPUT.wav --out AUDIO.wav [options]\n"
    "Plays an I/Q WAV recording through the receiver chain, faster than real time, into what the\n"
    "sound card would play and, with --mp3, what an MP3 recording would hold. Settings not given\n"
    "take the defaults of a new settings file.\n"
    "Exit status: 0 played; 1 the input was refused or cannot be opened; 2 a bad command line or\n"
    "an output that cannot be written; 3 a fatal error of the chain.\n"
    "options:\n" +
    ToolOptionsHelp(DemodOptions);

struct TOptions {
    std::string input, out, mp3;
    int32_t mode = ModeUSB;
    std::optional<double> tune;
    double volume = 30.0;
    int32_t agcType = 3;
    double agcThreshold = 20.0;
    std::optional<std::pair<int32_t, int32_t>> passband;
    int32_t ecssSideband = 0;
    int32_t cwPitch = 600;
    std::optional<int32_t> cwPeak;
    bool deemphasis = true;
    int32_t blanker = 0;  // 0 off, 1, 2
    int32_t blankerLevel = 0;
    std::optional<int32_t> denoiser;
    std::optional<int32_t> squelch;  // unset: the mode decides
    bool squelchOff = false;
    bool dcRemoval = true;
    double skew = 0.0, qmult = 1.0;
    bool quiet = false;
};

bool ParseDouble(const char* s, double& v) {
    char* end = nullptr;
    v = std::strtod(s, &end);
    return end != s && *end == '\0' && std::isfinite(v);
}

bool ParseInt(const char* s, int32_t lo, int32_t hi, int32_t& v) {
    char* end = nullptr;
    const long x = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || x < lo || x > hi) return false;
    v = static_cast<int32_t>(x);
    return true;
}

bool Choose(const char* s, std::initializer_list<const char*> names, int32_t& index) {
    int32_t k = 0;
    for (const char* n : names) {
        if (std::strcmp(s, n) == 0) {
            index = k;
            return true;
        }
        ++k;
    }
    return false;
}

// The options that take a value, by their position in DemodOptions.
enum TOptionId : int {
    OptOut,
    OptMp3,
    OptMode,
    OptTune,
    OptVolume,
    OptAgc,
    OptAgcThreshold,
    OptPassband,
    OptEcssSideband,
    OptCwPitch,
    OptCwPeak,
    OptDeemphasis,
    OptBlanker,
    OptBlankerLevel,
    OptDenoiser,
    OptSquelch,
    OptDcRemoval,
    OptSkew,
    OptQmult,
};
// The ids follow the table's order.
constexpr bool IdsFollowTheTable() {
    constexpr std::string_view names[] = {
        "out",     "mp3",           "mode",     "tune",          "volume",
        "agc",     "agc-threshold", "passband", "ecss-sideband", "cw-pitch",
        "cw-peak", "deemphasis",    "blanker",  "blanker-level", "denoiser",
        "squelch", "dc-removal",    "skew",     "qmult"};
    for (int k = 0; k <= OptQmult; ++k) {
        if (names[k] != DemodOptions[k].Name) return false;
    }
    return true;
}
static_assert(IdsFollowTheTable());

// Takes the value v of option id into o; false when it is not one the option takes.
bool TakeValue(int id, const char* v, TOptions& o) {
    bool ok = true;
    int32_t k = 0;
    double d = 0.0;
    switch (id) {
        case OptOut:
            o.out = v;
            break;
        case OptMp3:
            o.mp3 = v;
            break;
        case OptMode: {
            static constexpr int32_t modes[] = {ModeAM, ModeECSS, ModeFM, ModeLSB, ModeUSB, ModeCW};
            ok = Choose(v, {"am", "ecss", "fm", "lsb", "usb", "cw"}, k);
            if (ok) o.mode = modes[k];
            break;
        }
        case OptTune:
            ok = ParseDouble(v, d) && d > 0.0;
            if (ok) o.tune = d;
            break;
        case OptVolume:
            ok = ParseDouble(v, d) && d >= 0.0 && d <= 100.0;
            if (ok) o.volume = d;
            break;
        case OptAgc:
            ok = Choose(v, {"fast", "medium", "slow"}, k);
            if (ok) o.agcType = k + 1;
            break;
        case OptAgcThreshold:
            ok = ParseDouble(v, d) && d >= 0.0 && d <= 100.0;
            if (ok) o.agcThreshold = std::floor(d);
            break;
        case OptPassband: {
            const char* colon = std::strchr(v, ':');
            int32_t lo = 0, hi = 0;
            ok = colon != nullptr && ParseInt(std::string(v, colon).c_str(), 0, 12000, lo) &&
                 ParseInt(colon + 1, 0, 12000, hi);
            if (ok) o.passband = std::make_pair(lo, hi);
            break;
        }
        case OptEcssSideband:
            ok = Choose(v, {"both", "lower", "upper"}, o.ecssSideband);
            break;
        case OptCwPitch:
            ok = ParseInt(v, 200, 1000, o.cwPitch);
            break;
        case OptCwPeak:
            if (std::strcmp(v, "off") != 0) {
                ok = ParseInt(v, 0, 1000, k);
                if (ok) o.cwPeak = k;
            }
            break;
        case OptDeemphasis:
            ok = Choose(v, {"off", "on"}, k);
            o.deemphasis = k == 1;
            break;
        case OptBlanker:
            ok = Choose(v, {"off", "1", "2"}, o.blanker);
            break;
        case OptBlankerLevel:
            ok = ParseInt(v, 0, 100, o.blankerLevel);
            break;
        case OptDenoiser:
            if (std::strcmp(v, "off") != 0) {
                ok = ParseInt(v, 0, 1000, k);
                if (ok) o.denoiser = k;
            }
            break;
        case OptSquelch:
            o.squelchOff = std::strcmp(v, "off") == 0;
            if (!o.squelchOff) {
                ok = ParseInt(v, 0, 1000, k);
                if (ok) o.squelch = k;
            }
            break;
        case OptDcRemoval:
            ok = Choose(v, {"off", "on"}, k);
            o.dcRemoval = k == 1;
            break;
        case OptSkew:
            ok = ParseDouble(v, o.skew);
            break;
        case OptQmult:
            ok = ParseDouble(v, o.qmult);
            break;
        default:
            ok = false;
    }
    return ok;
}

// Parses the command line; on an error prints it and returns false. --help prints the usage and
// ends the program. Options and the input file come in any order; "--" ends the options.
bool ParseOptions(int argc, char** argv, TOptions& o) {
    const auto fail = [](const std::string& text) {
        std::fprintf(stderr, "trevix-demod: %s\n%s", text.c_str(), Usage.c_str());
        return false;
    };
    bool help = false;
    std::vector<std::string> operands;
    std::string error;
    const bool parsed = ParseToolOptions(
        std::vector<std::string>(argv + 1, argv + argc), DemodOptions,
        [&](const TToolOption& option, const std::string& value) {
            const std::string name = option.Name;
            if (name == "help") {
                help = true;
            } else if (name == "quiet") {
                o.quiet = true;
            } else if (!TakeValue(static_cast<int>(&option - DemodOptions), value.c_str(), o)) {
                error = "bad value for --" + name + ": " + value;
                return false;
            }
            return true;
        },
        operands, error);
    if (help) {
        std::fputs(Usage.c_str(), stdout);
        std::exit(0);
    }
    if (!parsed) return fail(error);
    if (operands.size() > 1) return fail("more than one input file: " + operands[1]);
    if (operands.empty()) return fail("no input file");
    o.input = operands[0];
    if (o.out.empty()) return fail("no --out file");
    return true;
}

// The offset of the tuned frequency from a file's centre when the file is opened, by mode.
double PlaybackOffsetHz(int32_t mode) {
    switch (mode) {
        case ModeLSB:
            return -5000.0;
        case ModeUSB:
            return 5000.0;
        case ModeCW:
            return 3000.0;
        default:
            return 8000.0;  // AM, ECSS, FM
    }
}

// The passband slider's edges by mode (the settings defaults), and what the passband model
// hands to the demodulators: AM, ECSS, FM and CW are symmetric (PassLow 130, 180 in FM; PassHigh
// the high edge), LSB swaps its edges, USB takes them as they are.
void ApplyPassband(TSDR& sdr, int32_t mode, std::optional<std::pair<int32_t, int32_t>> edges) {
    std::pair<int32_t, int32_t> e{6000, 6000};
    if (mode == ModeLSB) e = {2800, 220};
    if (mode == ModeUSB) e = {220, 2800};
    if (mode == ModeCW) e = {250, 250};
    if (edges) e = *edges;
    if (mode == ModeLSB) {
        sdr.PassLow = e.second;
        sdr.PassHigh = e.first;
    } else if (mode == ModeUSB) {
        sdr.PassLow = e.first;
        sdr.PassHigh = e.second;
    } else {
        sdr.PassLow = mode == ModeFM ? 180 : 130;
        sdr.PassHigh = e.second;
    }
}

// Messages of the reader and the chain, on standard error.
struct TToolSink : TMessageSink {
    int warnings = 0;
    bool fatal = false;
    void Fatal(const std::string& text) override {
        fatal = true;
        std::fprintf(stderr, "trevix-demod: %s\n", text.c_str());
    }
    void Warning(const std::string& text) override {
        ++warnings;
        std::fprintf(stderr, "trevix-demod: %s\n", text.c_str());
    }
};

// The MP3 stream between the encoder and the file: the encoder hands over a few hundred bytes per
// block; they go to the program's MP3 writer 64 KB at a time. Remembers a failed write, which the
// chain's MP3 branch does not look at.
class TBufferedMp3 final : public TMp3FileWriter {
  public:
    static constexpr std::size_t BufferBytes = 65536;

    explicit TBufferedMp3(TWavIO& file) : file_(file) { buffer_.reserve(BufferBytes); }
    bool WriteBytes(const void* bytes, int32_t count) override {
        if (count <= 0) return true;
        const auto* p = static_cast<const uint8_t*>(bytes);
        buffer_.insert(buffer_.end(), p, p + count);
        return buffer_.size() < BufferBytes || Flush();
    }
    bool CloseWriter(const char* nextName) override {
        const bool flushed = Flush();
        const bool closed = file_.CloseWriter(nextName);
        failed_ = failed_ || !closed;
        return flushed && closed;
    }
    bool Failed() const { return failed_; }

  private:
    bool Flush() {
        bool ok = true;
        if (!buffer_.empty()) {
            ok = file_.WriteBytes(buffer_.data(), static_cast<int32_t>(buffer_.size()));
            buffer_.clear();
        }
        failed_ = failed_ || !ok;
        return ok;
    }
    TWavIO& file_;
    std::vector<uint8_t> buffer_;
    bool failed_ = false;
};

void ShowProgress(double fraction) {
    const int width = 40;
    const int filled = static_cast<int>(fraction * width);
    char bar[width + 1];
    for (int k = 0; k < width; ++k) bar[k] = k < filled ? '#' : '.';
    bar[width] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, static_cast<int>(fraction * 100.0));
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    TOptions o;
    if (!ParseOptions(argc, argv, o)) return 2;
    TToolSink sink;
    SetMessageSink(&sink);
    // FFT plans measured by an earlier run come from the program folder's wisdom file.
    tvipp::UseWisdomFile(ProgramWisdomFile());

    // The receiver with its own state (what the windows would hold), and the files.
    TReceiver receiver;
    TSDR& sdr = receiver.SDR;
    TSWState& sw = receiver.SW;
    TMainShared& main = receiver.Main;
    Relaxed<int32_t> recordBits(16);
    TRecordEnv env{"", SystemTimeNow, &receiver.PLLfreq};
    TWavIO reader(TWavIOLinks{env, recordBits, sw.LoopPlayback});
    TWavIO mp3Writer(TWavIOLinks{env, recordBits, sw.LoopPlayback});

    const int64_t centre = reader.OpenForReading(o.input);
    if (centre == 1) {
        if (sink.warnings == 0)
            std::fprintf(stderr, "trevix-demod: %s: cannot open the file\n", o.input.c_str());
        return 1;
    }
    receiver.PLLfreq = static_cast<int32_t>(centre);

    // Settings, as the window's handlers would set them.
    sdr.Mode = o.mode;
    sdr.TunedFreq = o.tune ? *o.tune : static_cast<double>(centre) + PlaybackOffsetHz(o.mode);
    main.VolumeLevel = static_cast<float>(o.volume);
    ApplyAgcSpeed(sdr, o.agcType);
    main.AgcThreshold = AgcThreshold(o.agcThreshold);
    ApplyPassband(sdr, o.mode, o.passband);
    main.EcssSideband = o.ecssSideband;
    sdr.CWPitch = static_cast<float>(o.cwPitch);
    sdr.PeakRadius = PeakRadiusFromProgress(o.cwPeak.value_or(550));
    DesignCWPeak(sdr);
    sdr.CWPeakOn = o.cwPeak.has_value();
    sdr.DeEmphasisOn = o.deemphasis;
    main.NBlankerOn = o.blanker != 0;
    sdr.NBSelect = o.blanker == 2 ? 1 : 0;
    ApplyBlankerLevel(sdr, o.blankerLevel);
    sdr.DenoiserOn = o.denoiser.has_value();
    sdr.DenoiserLevel = DenoiserLevelFromProgress(o.denoiser.value_or(310));
    // The squelch switches on with FM, at the stored level 300.
    main.SquelchOn = !o.squelchOff && (o.squelch.has_value() || o.mode == ModeFM);
    sdr.SquelchThr = SquelchThresholdFromProgress(o.squelch.value_or(300));
    sw.AutoDC = o.dcRemoval;
    sdr.Skew = static_cast<float>(o.skew);
    sdr.Qmult = static_cast<float>(o.qmult);
    main.RateLock = true;  // no sound card to follow: the nominal resampling ratio

    TAudioWavWriter out;
    if (!out.Open(o.out)) {
        std::fprintf(stderr, "trevix-demod: %s: cannot write\n", o.out.c_str());
        return 2;
    }
    if (!o.mp3.empty()) {
        if (!mp3Writer.OpenForWriting(o.mp3, TWavIO::TCreate::Replace)) {
            std::fprintf(stderr, "trevix-demod: %s: cannot write\n", o.mp3.c_str());
            return 2;
        }
        sw.MP3RecState = 2;
    }

    // The chain of a start, driven here block by block as the input thread feeds it. A failed
    // preparation has been reported (sink.fatal) and ends the loop below at its first block.
    TBufferedMp3 mp3Out(mp3Writer);
    if (!o.mp3.empty()) receiver.Links.MP3Writer = &mp3Out;
    // No display thread reads the window here, and the mode stays as set: its plans alone.
    receiver.PrepareOffline(/*feedDisplay=*/false, o.mode);

    const bool progress = !o.quiet && ::isatty(STDERR_FILENO) == 1;
    const int64_t totalBlocks = reader.DataLength / (512 * static_cast<int64_t>(reader.BlockAlign));
    std::vector<int32_t> i(512, 0), q(512, 0), left(512), right(512);
    int64_t blocks = 0, produced = 0;
    double smeterSum = 0.0;
    bool writeFailed = false;
    int lastShown = -1;
    const auto t0 = std::chrono::steady_clock::now();
    // The first pass of a start processes the still empty block; the file's blocks follow.
    for (bool first = true;; first = false) {
        if (!first) {
            if (reader.ReadBlock(i.data(), q.data(), 512) < 512) break;
            ++blocks;
        }
        if (receiver.ProcessBlock(i.data(), q.data(), left.data(), right.data())) {
            ++produced;
            smeterSum += sdr.SMeter.Position;
            if (!out.Write(left.data(), right.data(), 512)) writeFailed = true;
        }
        if (sink.fatal || writeFailed) break;
        if (progress && totalBlocks > 0) {
            const int shown = static_cast<int>(200 * blocks / totalBlocks);
            if (shown != lastShown) {
                lastShown = shown;
                ShowProgress(
                    std::min(1.0, static_cast<double>(blocks) / static_cast<double>(totalBlocks)));
            }
        }
    }
    if (!o.mp3.empty()) {
        // The user stops the MP3 recording: the next produced block flushes and closes it.
        sw.MP3RecState = 0;
        receiver.ProcessIn()->MP3Branch.Run(left.data(), 512);
        if (mp3Writer.WriterOpen()) mp3Out.CloseWriter("");
    }
    receiver.EndOffline();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (progress) std::fputs("\n", stderr);
    if (!out.Close() || writeFailed) {
        std::fprintf(stderr, "trevix-demod: %s: write failed\n", o.out.c_str());
        return 2;
    }
    if (mp3Out.Failed()) {
        std::fprintf(stderr, "trevix-demod: %s: write failed\n", o.mp3.c_str());
        return 2;
    }
    if (sink.fatal) return 3;

    const double inputSeconds = blocks * 512.0 / 192000.0;
    const double audioSeconds = out.Frames() / 24000.0;
    if (!o.quiet) {
        std::fprintf(
            stderr,
            "trevix-demod: %s: input %.2f s, audio %.2f s, %.1f x real time, mean S-meter %.1f\n",
            o.input.c_str(), inputSeconds, audioSeconds,
            elapsed > 0.0 ? inputSeconds / elapsed : 0.0,
            produced > 0 ? smeterSum / static_cast<double>(produced) : 0.0);
    }
    return 0;
}
