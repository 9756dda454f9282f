// trevix-iqgen: writes an I/Q recording in the program's own format (16 or 24 bits, 192000
// frames/s, with the "auxi" chunk's centre frequency and start time) holding known signals,
// each at an RF frequency and a level in dBFS.
//
//   trevix-iqgen OUT.wav [--centre HZ] [--seconds S] [--bits 16|24] [--start YYYY-MM-DDTHH:MM:SSZ]
//                SIGNAL...
//
// A SIGNAL is KIND:FREQ_HZ:LEVEL_DBFS[:key=value...] (noise: noise:LEVEL_DBFS):
//   tone, carrier                      an unmodulated line
//   twotone   sideband=usb|lsb a=HZ b=HZ   SSB two-tone test (lines at a and b from FREQ)
//   ssb       sideband=usb|lsb audio=FILE.wav   SSB speech from a 16-bit PCM WAV file (looped)
//   am        depth=0..1 and audio-hz=HZ or audio=FILE.wav
//   cw        text=TEXT wpm=N (Morse, repeated), or on=S off=S (periodic keying)
//   fm        deviation=HZ and audio-hz=HZ or audio=FILE.wav   narrow FM
//   impulses  rate=PER_SECOND            single-sample impulses of the level's magnitude
//   noise                                white Gaussian noise of that RMS level
// Levels are dB re full scale 1.0 of I and of Q (the peak of speech, the carrier of AM, CW and
// FM). The sum is rounded to the chosen width; clipping is reported.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "recording/Calendar.h"
#include "recording/WavIO.h"
#include "tools/iqsignals/IqSignals.h"
#include "tools/trevix-iqgen/IqgenOptions.h"

namespace {

using iqsignals::TIqKind;
using iqsignals::TIqSignal;
using Cd = std::complex<double>;

constexpr double Rate = iqsignals::SampleRateHz;

constexpr char UsageHead[] =
    "usage: trevix-iqgen OUT.wav [options] SIGNAL...\n"
    "Writes an I/Q recording in the receiver's own format (192000 frames/s, with the centre\n"
    "frequency and the start time) holding known signals.\n"
    "A SIGNAL is KIND:FREQ_HZ:LEVEL_DBFS[:key=value...] (noise: noise:LEVEL_DBFS):\n"
    "  tone, carrier                      an unmodulated line\n"
    "  twotone   sideband=usb|lsb a=HZ b=HZ   SSB two-tone test (lines at a and b from FREQ)\n"
    "  ssb       sideband=usb|lsb audio=FILE.wav   SSB speech from a 16-bit PCM WAV file (looped)\n"
    "  am        depth=0..1 and audio-hz=HZ or audio=FILE.wav\n"
    "  cw        text=TEXT wpm=N (Morse, repeated), or on=S off=S (periodic keying)\n"
    "  fm        deviation=HZ and audio-hz=HZ or audio=FILE.wav   narrow FM\n"
    "  impulses  rate=PER_SECOND            single-sample impulses of the level's magnitude\n"
    "  noise                                white Gaussian noise of that RMS level\n"
    "Levels are dB re full scale 1.0 of I and of Q (the peak of speech, the carrier of AM, CW\n"
    "and FM). The sum is rounded to the chosen width; clipping is reported.\n"
    "options:\n";

std::string Usage() { return UsageHead + ToolOptionsHelp(IqgenOptions); }

// Exits with status 2 without destroying main's locals. Being [[noreturn]], it lets each caller go
// on as if its check had passed.
[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "trevix-iqgen: %s\n", text.c_str());
    std::exit(2);
}

// Keeps empty fields and returns at least one part, so f[0] exists for any spec: "noise:-60" gives
// two parts, "am::x" three with an empty one in the middle, and "" a single empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

double Number(const std::string& s, const std::string& what) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so anything left over is an error: "10k"
    // fails at the k. It also accepts "inf" and "nan", which isfinite turns away.
    if (s.empty() || *end != '\0' || !std::isfinite(v)) Fail("bad number for " + what + ": " + s);
    return v;
}

// A 16-bit PCM WAV file's first channel, peak-normalised to 1.0, and its rate.
std::vector<double> ReadAudio(const std::string& name, double& rateHz) {
    TPcmAudio audio;
    const TPcmReadResult result = ReadPcm16Audio(name, audio);
    if (result == TPcmReadResult::NotWav) Fail(name + ": not a WAV file");
    if (result == TPcmReadResult::NotPcm16) Fail(name + ": not 16-bit PCM");
    // Handed back because TSpeech derives its filter cutoff, its loop gap and its interpolation
    // step from the file's rate.
    rateHz = audio.FramesPerSecond;
    std::vector<double> x;
    x.reserve(audio.FirstChannel.size());
    for (const int16_t v : audio.FirstChannel) x.push_back(v / 32768.0);
    if (x.empty()) Fail(name + ": no samples");
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    // A silent file keeps its zeros; dividing by a zero peak would fill it with NaN.
    if (peak > 0.0) {
        for (double& v : x) v /= peak;
    }
    return x;
}

// Windowed-sinc FIR taps (Blackman), 2 half + 1 long: a low-pass to cutoff (fraction of the
// rate) or, with hilbert, the quadrature filter.
std::vector<double> Taps(int half, double cutoff, bool hilbert) {
    std::vector<double> h(2 * half + 1);
    for (int n = -half; n <= half; ++n) {
        // The window is 1 at n = 0 and falls to 0 at both ends (0.42 - 0.5 + 0.08), which tapers
        // the cut-off sinc and lowers its stop-band ripple.
        const double w =
            0.42 + 0.5 * std::cos(M_PI * n / half) + 0.08 * std::cos(2 * M_PI * n / half);
        double v;
        if (hilbert) {
            // Only odd taps are non-zero, and the zero at n = 0 also avoids a division by zero.
            // For odd negative n the remainder is -1, hence the test against 0 and not 1. The
            // cutoff is not read here.
            v = n % 2 != 0 ? 2.0 / (M_PI * n) : 0.0;
        } else {
            // The sinc formula is 0/0 at n = 0, so its limit is given directly. A cutoff of 0.0625
            // (3000 Hz at 48000 samples/s) makes the centre tap 0.125.
            v = n == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * n) / (M_PI * n);
        }
        h[n + half] = v * w;
    }
    return h;
}

// Direct convolution centred on h[half], so the output has the input's length and no delay; that
// keeps the two parts of the analytic signal aligned. Samples before the start and past the end
// count as zero. The work grows with x.size() times h.size().
std::vector<double> Filter(const std::vector<double>& x, const std::vector<double>& h) {
    const int half = static_cast<int>(h.size() / 2);
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double acc = 0.0;
        for (int k = -half; k <= half; ++k) {
            // Signed, because n - k goes below zero near the start and an unsigned index would
            // wrap.
            const long m = static_cast<long>(n) - k;
            if (m >= 0 && m < static_cast<long>(x.size())) acc += h[k + half] * x[m];
        }
        y[n] = acc;
    }
    return y;
}

// Speech as a complex analytic signal (x + j H{x}) at 192000 samples/s: low-passed to 3 kHz,
// then interpolated with a windowed sinc; played in a loop with a second of silence between.
class TSpeech {
  public:
    // All filtering happens once, here, at the file's own rate; At only interpolates the result.
    // The order matters: low-pass, quadrature part, normalisation by the magnitude of both,
    // silence, then the interpolation kernel.
    TSpeech(const std::string& file) {
        double rate = 0.0;
        std::vector<double> x = ReadAudio(file, rate);
        x = Filter(x, Taps(64, 3000.0 / rate, false));
        // The quadrature part is made from the already filtered x. Made from the raw audio it
        // would have another bandwidth, and the unwanted sideband would not cancel.
        const std::vector<double> q = Filter(x, Taps(64, 0.0, true));
        // ReadAudio normalised the real samples, but the filters and the quadrature part change
        // the magnitude, so the peak is taken again on |x + jq|. The tiny start value keeps
        // silence from dividing by zero.
        double peak = 1e-12;
        for (std::size_t k = 0; k < x.size(); ++k) peak = std::max(peak, std::abs(Cd(x[k], q[k])));
        // One second of zeros at the file's rate. The kernel reaches 16 samples to each side, so
        // around the loop's seam it meets these zeros and not the other end of the speech.
        const std::size_t gap = static_cast<std::size_t>(rate);
        analytic_.assign(x.size() + gap, Cd());
        for (std::size_t k = 0; k < x.size(); ++k) analytic_[k] = Cd(x[k], q[k]) / peak;
        // Input samples per output sample: 0.25 for a 48000 samples/s file, four output samples
        // for each input one.
        step_ = rate / Rate;
        // 16 input samples each side, cut off at the input's Nyquist frequency.
        kernel_ = Taps(kHalf * kPhases, 0.5 / kPhases, false);
        // The kernel has 64 points per input sample and Interpolate picks every 64th, so without
        // this the gain would be 1/64. The centre tap becomes 2 * (0.5 / 64) * 64 = 1.
        for (double& v : kernel_) v *= kPhases;
    }
    // Sample n at 192000 samples/s: the analytic value (|.| <= about 1). The signals that share
    // one speech file ask for the same n in turn: the last value is kept.
    Cd At(int64_t n) const {
        // lastN_ starts at -1, which no sample number from 0 up can match. The method is const but
        // writes the kept value, so two threads must not call one object at once.
        if (n == lastN_) return last_;
        lastN_ = n;
        last_ = Interpolate(n);
        return last_;
    }

  private:
    Cd Interpolate(int64_t n) const {
        // The position is worked out from n each time and not summed, so rounding errors do not
        // build up over a long recording; fmod wraps it into the loop. With a step of 0.25, n = 5
        // gives t = 1.25, base 1 and frac 0.25.
        const double t = std::fmod(n * step_, static_cast<double>(analytic_.size()));
        const long base = static_cast<long>(std::floor(t));
        const double frac = t - base;
        Cd acc;
        // The 32 input samples from base - 15 to base + 16 surround t evenly.
        for (int k = -kHalf + 1; k <= kHalf; ++k) {
            const double offset = (k - frac) * kPhases;  // in kernel samples
            // Picks the nearest kernel point; the kernel's centre is index 1024. With frac 0.25, k
            // = 0 gives offset -16 and index 1008, and k = 1 gives offset 48 and index 1072.
            const long at = std::lround(offset) + kHalf * kPhases;
            if (at < 0 || at >= static_cast<long>(kernel_.size())) continue;
            // Neighbours past either end come from the other end of the loop. The remainder of a
            // negative number is negative in C++, so base 0 with k = -15 needs the size added.
            long m = (base + k) % static_cast<long>(analytic_.size());
            if (m < 0) m += static_cast<long>(analytic_.size());
            acc += kernel_[at] * analytic_[m];
        }
        return acc;
    }

    // Reach of the kernel in input samples. Raising it sharpens the interpolation but adds work to
    // every output sample; kPhases costs only memory.
    static constexpr int kHalf = 16;
    static constexpr int kPhases = 64;
    std::vector<Cd> analytic_;
    std::vector<double> kernel_;
    double step_ = 1.0;
    mutable int64_t lastN_ = -1;
    mutable Cd last_;
};

// Morse keying of a text, repeated with a word space between: 1 on or 0 off at each sample,
// with raised-cosine edges of 5 ms.
class TMorse {
  public:
    // Expands the text into on and off units. "A" (dot, dash) becomes 1 0 1 1 1 0, and two more
    // zeros complete the three-unit letter gap. At then turns the units into samples.
    TMorse(const std::string& text, double wpm) {
        // Indexed by c - 'A', so the entries must stay in alphabetical order; digits likewise runs
        // from 0 to 9.
        static const char* codes[] = {".-",   "-...", "-.-.", "-..",  ".",    "..-.", "--.",
                                      "....", "..",   ".---", "-.-",  ".-..", "--",   "-.",
                                      "---",  ".--.", "--.-", ".-.",  "...",  "-",    "..-",
                                      "...-", ".--",  "-..-", "-.--", "--.."};
        static const char* digits[] = {"-----", ".----", "..---", "...--", "....-",
                                       ".....", "-....", "--...", "---..", "----."};
        std::vector<bool> units;  // one entry per dot length
        for (char c : text) {
            const char* code = nullptr;
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (c >= 'A' && c <= 'Z') code = codes[c - 'A'];
            if (c >= '0' && c <= '9') code = digits[c - '0'];
            if (c == '/') code = "-..-.";
            if (c == '?') code = "..--..";
            if (code == nullptr) {  // a space (or anything else): a word gap
                // A letter already ends in three off units, so four more make the seven of a word
                // gap.
                units.insert(units.end(), 4, false);
                continue;
            }
            for (const char* p = code; *p; ++p) {
                units.insert(units.end(), *p == '-' ? 3 : 1, true);
                units.push_back(false);
            }
            units.insert(units.end(), 2, false);
        }
        // Off units at the end keep each key-down run inside one period, so At can look for a
        // run's ends without wrapping round.
        units.insert(units.end(), 7, false);
        // A dot lasts 1.2 / wpm seconds: 60 ms at 20 wpm, or 11520 samples.
        unit_ = static_cast<int64_t>(Rate * 1.2 / wpm);
        units_ = units;
        edge_ = static_cast<int64_t>(Rate * 0.005);
    }
    // Depends on n alone and keeps no state between calls. The sample number is reduced to a place
    // in the repeated text, then to a unit.
    double At(int64_t n) const {
        const int64_t period = unit_ * static_cast<int64_t>(units_.size());
        const int64_t t = n % period;
        const std::size_t u = static_cast<std::size_t>(t / unit_);
        if (!units_[u]) return 0.0;
        // Distance into the key-down run and to its end.
        std::size_t first = u, last = u;
        while (first > 0 && units_[first - 1]) --first;
        while (last + 1 < units_.size() && units_[last + 1]) ++last;
        // Measured over the whole run of on units, not the single unit, so a dash has an edge at
        // each end and no dips between its three units.
        const int64_t into = t - static_cast<int64_t>(first) * unit_;
        const int64_t left = static_cast<int64_t>(last + 1) * unit_ - t;
        const int64_t e = std::min(into, left);
        // Rises from 0 at the run's edge through 0.5 after 480 samples to 1 at 960. As e is the
        // distance to the nearer end, one formula shapes both the rise and the fall.
        return e >= edge_ ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(e) / edge_);
    }

  private:
    std::vector<bool> units_;
    int64_t unit_ = 1, edge_ = 1;
};

// A signal the library does not make: speech in SSB, AM or FM, or Morse text.
struct TExtra {
    enum Kind { Ssb, Am, Fm, Morse } kind;
    // main fills this struct by position, so the order of the members is part of its use. The
    // amplitude is linear, not in dB.
    double offsetHz, amplitude;
    bool lower = false;
    double depth = 0.8, deviationHz = 2500.0;
    // Ssb, Am and Fm read speech and Morse reads morse; the pointer a kind does not use stays
    // empty.
    std::shared_ptr<TSpeech> speech;
    std::shared_ptr<TMorse> morse;
    // Running phase of the FM modulation in radians, carried from one sample to the next.
    double fmPhase = 0.0;

    // The signal's complex value at sample n, counted from the start of the recording. Fm adds to
    // fmPhase on each call, so Next must be called once per sample in rising order; the other
    // kinds depend on n alone.
    Cd Next(int64_t n) {
        const double carrier = 2 * M_PI * offsetHz * n / Rate;
        switch (kind) {
            case Ssb: {
                Cd a = speech->At(n);
                // Conjugation negates the frequencies, so 1 kHz audio lands 1 kHz below the
                // carrier and not above it.
                if (lower) a = std::conj(a);
                return amplitude * a * std::polar(1.0, carrier);
            }
            case Am:
                // Only the real part is the audio itself. With depth 0.8 and speech near +-1 the
                // envelope runs from about 0.2 to 1.8 times the carrier's amplitude, so the peaks
                // lie above the given level.
                return amplitude * (1.0 + depth * speech->At(n).real()) * std::polar(1.0, carrier);
            case Fm:
                // The phase sums the momentary frequency: a speech value of 1 at 2500 Hz deviation
                // adds about 0.082 rad per sample. The fmod keeps the sum small, so it loses no
                // precision in long recordings.
                fmPhase = std::fmod(fmPhase + 2 * M_PI * deviationHz * speech->At(n).real() / Rate,
                                    2 * M_PI);
                return amplitude * std::polar(1.0, carrier + fmPhase);
            case Morse:
                return amplitude * morse->At(n) * std::polar(1.0, carrier);
        }
        return {};
    }
};

// YYYY-MM-DDTHH:MM:SSZ, a date that exists and a time of day.
bool ParseStart(const std::string& s, std::chrono::sys_seconds& t) {
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
    // sscanf does not count %n, so it returns 6 even when the Z is absent. In that case used stays
    // 0, and the length comparison rejects the string, as it does one with text after the Z.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &sec, &used) !=
            6 ||
        used != static_cast<int>(s.size())) {
        return false;
    }
    // Any field values can be stored here; ok() then refuses dates that do not exist, such as
    // 2023-02-30.
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                             day{static_cast<unsigned>(d)}};
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59 || h < 0 || mi < 0 || sec < 0) return false;
    // t is written only on success, so a refused string leaves the caller's time as it was.
    t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec);
    return true;
}

}  // namespace

// Signals are sorted into two lists: library for those TIqGenerator makes, extras for those built
// here from speech or Morse text. Each block of the output is the generator's sum plus each extra,
// rounded and passed to the writer.
int main(int argc, char** argv) {
    std::string out;
    double centre = 145800000.0, seconds = 10.0;
    int bits = 16;
    std::chrono::sys_seconds start =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::vector<TIqSignal> library;
    std::vector<TExtra> extras;
    std::vector<std::string> signalArgs;

    bool help = false;
    std::string error;
    // A bad value ends the program inside the callback through Fail, so the callback itself has
    // only true to return.
    const bool parsed = ParseToolOptions(
        std::vector<std::string>(argv + 1, argv + argc), IqgenOptions,
        [&](const TToolOption& option, const std::string& v) {
            const std::string name = option.Name, arg = "--" + name;
            if (name == "centre" || name == "center") {
                centre = Number(v, arg);
            } else if (name == "seconds") {
                seconds = Number(v, arg);
            } else if (name == "bits") {
                bits = static_cast<int>(Number(v, arg));
                if (bits != 16 && bits != 24) Fail("--bits: 16 or 24");
            } else if (name == "start") {
                if (!ParseStart(v, start)) Fail("--start: YYYY-MM-DDTHH:MM:SSZ");
            } else {
                // Whatever has no branch above counts as help, so an option added to IqgenOptions
                // needs its own branch.
                help = true;
            }
            return true;
        },
        signalArgs, error);
    if (!parsed) Fail(error);
    // Answered before the operand checks, so --help works without a file or a signal.
    if (help) {
        std::fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (!signalArgs.empty()) {
        out = signalArgs.front();
        signalArgs.erase(signalArgs.begin());
    }
    if (out.empty() || signalArgs.empty())
        Fail("usage: trevix-iqgen OUT.wav [options] SIGNAL... (see --help)");
    if (!(seconds > 0.0 && seconds <= 3600.0)) Fail("--seconds: 0 .. 3600");
    // The upper limit is 2^32, because the centre is later converted to uint32_t and must fit.
    if (!(centre >= 0.0 && centre < 4294967296.0)) Fail("--centre: 0 .. 4294967295 Hz");

    std::vector<std::shared_ptr<TSpeech>> speechCache;
    std::vector<std::string> speechNames;
    // Signals naming the same file share one TSpeech, so it is filtered once and the value kept by
    // At serves them all. Names are compared as text: "a.wav" and "./a.wav" are loaded separately.
    const auto speechFor = [&](const std::string& file) {
        for (std::size_t k = 0; k < speechNames.size(); ++k) {
            if (speechNames[k] == file) return speechCache[k];
        }
        speechNames.push_back(file);
        speechCache.push_back(std::make_shared<TSpeech>(file));
        return speechCache.back();
    };

    for (const std::string& spec : signalArgs) {
        const std::vector<std::string> f = Split(spec, ':');
        const std::string& kind = f[0];
        // Index of the first key=value field; noise has no frequency, so there it is 2.
        std::size_t next = 3;
        TIqSignal s;
        if (kind == "noise") {
            if (f.size() < 2) Fail(spec + ": noise:LEVEL");
            s.Kind = TIqKind::Noise;
            s.LevelDbfs = Number(f[1], spec);
            // The list grows with each noise signal, so two of them never get the same seed.
            s.Seed = static_cast<uint32_t>(library.size() + 1);
            next = 2;
        } else {
            if (f.size() < 3) Fail(spec + ": KIND:FREQ_HZ:LEVEL_DBFS[:key=value...]");
            // Signals are made relative to the centre: 145801000 Hz with the default centre is an
            // offset of +1000 Hz.
            s.OffsetHz = Number(f[1], spec) - centre;
            s.LevelDbfs = Number(f[2], spec);
            // At 192000 complex samples/s an offset of 96000 Hz or more would fold back to a wrong
            // frequency.
            if (std::abs(s.OffsetHz) >= Rate / 2)
                Fail(spec + ": outside the band of the centre +- 96000 Hz");
        }
        std::string audio, text, sideband = "usb";
        double wpm = 20.0;
        bool haveAudioHz = false;
        // The keys are read before the kind is acted on, so they may come in any order, and a
        // repeated key takes its last value.
        for (; next < f.size(); ++next) {
            const std::size_t eq = f[next].find('=');
            if (eq == std::string::npos) Fail(spec + ": expected key=value, got " + f[next]);
            const std::string key = f[next].substr(0, eq), v = f[next].substr(eq + 1);
            if (key == "audio") {
                audio = v;
            } else if (key == "text") {
                text = v;
            } else if (key == "sideband") {
                if (v != "usb" && v != "lsb") Fail(spec + ": sideband=usb|lsb");
                sideband = v;
            } else if (key == "wpm") {
                wpm = Number(v, key);
            } else if (key == "a" || key == "audio-hz") {
                // Both names set the same field: the first tone of twotone and the modulating tone
                // of AM and FM.
                s.AudioHz = Number(v, key);
                haveAudioHz = true;
            } else if (key == "b") {
                s.Audio2Hz = Number(v, key);
            } else if (key == "depth") {
                s.Depth = Number(v, key);
            } else if (key == "deviation") {
                s.DeviationHz = Number(v, key);
            } else if (key == "rate") {
                s.RatePerSecond = Number(v, key);
            } else if (key == "on") {
                s.OnSeconds = Number(v, key);
            } else if (key == "off") {
                s.OffSeconds = Number(v, key);
            } else {
                Fail(spec + ": unknown key " + key);
            }
        }
        s.LowerSideband = sideband == "lsb";
        const double amplitude = iqsignals::LevelToAmplitude(s.LevelDbfs);
        if (kind == "tone") {
            s.Kind = TIqKind::Tone;
        } else if (kind == "carrier") {
            s.Kind = TIqKind::Carrier;
        } else if (kind == "twotone") {
            s.Kind = TIqKind::TwoTone;
        } else if (kind == "impulses") {
            s.Kind = TIqKind::Impulses;
        } else if (kind == "noise") {
        } else if (kind == "ssb") {
            if (audio.empty()) Fail(spec + ": ssb needs audio=FILE.wav");
            extras.push_back(TExtra{
                TExtra::Ssb, s.OffsetHz, amplitude, s.LowerSideband, 0, 0, speechFor(audio), {}});
            // Skips the push into library below; otherwise the generator would get this signal as
            // well.
            continue;
        } else if (kind == "am" || kind == "fm") {
            // Speech makes AM and FM an extra; without a file the generator modulates with a
            // single tone.
            if (!audio.empty()) {
                TExtra e{kind == "am" ? TExtra::Am : TExtra::Fm,
                         s.OffsetHz,
                         amplitude,
                         false,
                         s.Depth,
                         s.DeviationHz,
                         speechFor(audio),
                         {}};
                extras.push_back(e);
                continue;
            }
            if (!haveAudioHz) s.AudioHz = 1000.0;
            s.Kind = kind == "am" ? TIqKind::AM : TIqKind::FM;
        } else if (kind == "cw") {
            // A text takes precedence over on and off, which are then not used.
            if (!text.empty()) {
                extras.push_back(TExtra{TExtra::Morse,
                                        s.OffsetHz,
                                        amplitude,
                                        false,
                                        0,
                                        0,
                                        {},
                                        std::make_shared<TMorse>(text, wpm)});
                continue;
            }
            s.Kind = TIqKind::CW;
        } else {
            Fail(spec + ": unknown kind " + kind);
        }
        library.push_back(s);
    }

    // The writer as the program's recorder would be set up, with the file's own clock and
    // centre frequency; continuations of a long file go beside it.
    Relaxed<int32_t> pll(static_cast<int32_t>(static_cast<uint32_t>(centre)));
    Relaxed<int32_t> recordBits(bits);
    Relaxed<bool> loop(false);
    // The writer's clock is a lambda that reads this variable by reference, so it reports the
    // recording's time and not the wall clock. Moving now forward at the end changes what the
    // clock returns.
    TSystemTime now = SystemTimeAt(start);
    // The folder keeps its slash: "rec/a.wav" gives "rec/", and a bare "a.wav" gives an empty
    // string.
    const std::size_t slash = out.find_last_of('/');
    TRecordEnv env{slash == std::string::npos ? "" : out.substr(0, slash + 1),
                   [&now] { return now; }, &pll};
    TWavIO writer(TWavIOLinks{env, recordBits, loop});
    if (!writer.OpenForWriting(out, TWavIO::TCreate::Replace))
        Fail(out + ": cannot create the file");

    iqsignals::TIqGenerator generator(library);
    // Cut down to whole frames: 10 s is 1920000 frames, or 3750 blocks of 512.
    const int64_t total = static_cast<int64_t>(seconds * Rate);
    std::vector<std::complex<float>> block(512);
    std::vector<int32_t> i(512), q(512);
    int64_t clipped = 0;
    double peak = 0.0;
    for (int64_t n0 = 0; n0 < total; n0 += 512) {
        // Blocks are generated at full size and only the last is written in part: 0.001 s is 192
        // frames, so one block is made and 192 frames of it are written.
        const int count = static_cast<int>(std::min<int64_t>(512, total - n0));
        generator.Generate(block.data(), 512);
        for (int k = 0; k < 512; ++k) {
            Cd v(block[k].real(), block[k].imag());
            // Called once per sample with n0 + k rising by one, as the FM phase requires.
            for (TExtra& e : extras) v += e.Next(n0 + k);
            peak = std::max({peak, std::abs(v.real()), std::abs(v.imag())});
            if (std::abs(v.real()) > 1.0 || std::abs(v.imag()) > 1.0) ++clipped;
            block[k] =
                std::complex<float>(static_cast<float>(v.real()), static_cast<float>(v.imag()));
        }
        if (bits == 16) {
            iqsignals::ToIqBlocks(block.data(), 512, i.data(), q.data());
        } else {
            // Clamped before scaling, so an overload stays at the limit and does not wrap. 1.0
            // becomes 8388607, -1.0 becomes -8388607 and 0.5 rounds to 4194304.
            const auto to24 = [](float x) {
                return static_cast<int32_t>(
                    std::lround(std::clamp(static_cast<double>(x), -1.0, 1.0) * 8388607.0));
            };
            for (int k = 0; k < 512; ++k) {
                i[k] = to24(block[k].real());
                q[k] = to24(block[k].imag());
            }
        }
        if (!writer.WriteIQ(i.data(), q.data(), count)) Fail(out + ": write failed");
    }
    // The stop time: the start plus the length in whole seconds.
    now = SystemTimeAt(start + std::chrono::seconds(static_cast<int64_t>(seconds)));
    if (!writer.CloseWriter("")) Fail(out + ": write failed");
    // The small addend keeps log10 finite: a silent recording reports -240.0 dBFS. The temporary
    // clipping text lives until fprintf returns.
    std::fprintf(
        stderr,
        "trevix-iqgen: %s: %.2f s, %d bits, centre %.0f Hz, %zu signals, peak %.1f dBFS%s\n",
        out.c_str(), total / Rate, bits, centre, library.size() + extras.size(),
        20 * std::log10(peak + 1e-12),
        clipped > 0 ? (", " + std::to_string(clipped) + " samples clipped").c_str() : "");
    return 0;
}
