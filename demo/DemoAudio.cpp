/*
 * Builds the demo's audio loops from recorded or invented speech and from Morse text, and supplies
 * the filters that shape them. Speech comes from LoadDemoSpeech, which resamples the first usable
 * file, or from SyntheticSpeech; SpeechLoop then compresses it, appends silence and centres it.
 * MorseKeying and CircularSideband both end in CircularFilter, which treats the end of a loop as
 * adjoining its start. The functions share no mutable state, and LoadDemoSpeech reports missing
 * audio by an empty vector.
 */
#include "demo/DemoAudio.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <random>

#include "recording/WavIO.h"

namespace {

void NormalisePeak(std::vector<float>& x) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::abs(v));
    // Silence has peak 0 and is left as it is; dividing by that peak would fill the loop with NaN.
    if (peak > 0.0f) {
        for (float& v : x) v /= peak;
    }
}

// Any rate to DemoAudioRate by windowed-sinc interpolation (16 input samples each side, cut off
// below the lower of the two Nyquist frequencies).
std::vector<float> Resample(const std::vector<int16_t>& in, double rateHz) {
    std::vector<float> x(in.size());
    for (std::size_t k = 0; k < in.size(); ++k) x[k] = in[k] / 32768.0f;
    // A rate within half a hertz of the target skips the filter, and the samples go back merely
    // scaled to -1 .. 1. The division by rateHz below relies on LoadDemoSpeech having refused
    // rates of 0 or less.
    if (std::abs(rateHz - DemoAudioRate) < 0.5 || x.empty()) return x;
    // Distance between two outputs, counted in input samples. A 48000 Hz file gives step 2 and cut
    // 0.45, so the filter's edge lies at 10800 Hz, below the 12000 Hz that the new rate can carry.
    const double step = rateHz / DemoAudioRate;
    const double cut = 0.9 * std::min(1.0, DemoAudioRate / rateHz);  // of the input's Nyquist
    constexpr int Half = 16;
    const auto outCount = static_cast<std::size_t>(static_cast<double>(x.size()) / step);
    // The kernel cut * sinc(cut d) * Blackman(d) tabulated at 1/256 of a sample over
    // -Half .. Half, read with linear interpolation.
    constexpr int PerSample = 256;
    // Entry 8192 is the kernel's right end (d = 16); the one after it stays 0 so that reading
    // entry i + 1 in the interpolation stays inside the table.
    std::vector<double> kernel(2 * Half * PerSample + 2, 0.0);
    for (std::size_t i = 0; i + 1 < kernel.size(); ++i) {
        const double d = static_cast<double>(i) / PerSample - Half;
        const double arg = M_PI * cut * d;
        const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
        // The cosine terms are added because d is measured from the centre: the window is 1 at d =
        // 0 and falls to 0 at d = -16 and 16.
        const double w =
            0.42 + 0.5 * std::cos(M_PI * d / Half) + 0.08 * std::cos(2 * M_PI * d / Half);
        kernel[i] = cut * sinc * w;
    }
    std::vector<float> y(outCount);
    for (std::size_t n = 0; n < outCount; ++n) {
        const double t = static_cast<double>(n) * step;
        const auto base = static_cast<long>(std::floor(t));
        double acc = 0.0;
        // For t = 100.25 this visits inputs 85 .. 116, and their table positions run from 8000
        // down to 64, inside the kernel.
        for (long k = base - Half + 1; k <= base + Half; ++k) {
            // Inputs beyond either end count as silence. The file is not yet a loop here, so
            // nothing wraps.
            if (k < 0 || k >= static_cast<long>(x.size())) continue;
            const double at = (t - static_cast<double>(k) + Half) * PerSample;
            const auto i = static_cast<std::size_t>(at);
            const double f = at - static_cast<double>(i);
            acc += x[static_cast<std::size_t>(k)] * (kernel[i] + f * (kernel[i + 1] - kernel[i]));
        }
        y[n] = static_cast<float>(acc);
    }
    return y;
}

std::string RunningProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the string is built from the returned length.
    std::string p(path, static_cast<std::size_t>(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

}  // namespace

std::string DemoSpeechFileName(int phrase) {
    return "demo-speech-" + std::to_string(phrase) + ".wav";
}

std::vector<std::string> DemoSpeechFolders(const std::string& preferred) {
    std::vector<std::string> folders;
    if (!preferred.empty()) folders.push_back(preferred);
    const std::string exe = RunningProgramFolder();
    // When the program's path can't be read, only the preferred folder, if given, is left to
    // search.
    if (!exe.empty()) {
        folders.push_back(exe);
        folders.push_back(exe + "/../share/trevix-plus");
        folders.push_back(exe + "/../../share/trevix-plus");  // the build tree's tools
    }
    return folders;
}

std::vector<float> LoadDemoSpeech(int phrase, const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        TPcmAudio audio;
        if (ReadPcm16Audio(folder + "/" + DemoSpeechFileName(phrase), audio) != TPcmReadResult::Ok)
            continue;
        // A file that reads well but holds no samples or no usable rate is passed over like a
        // missing one, and the next folder gets its turn.
        if (audio.FirstChannel.empty() || audio.FramesPerSecond <= 0) continue;
        std::vector<float> x = Resample(audio.FirstChannel, audio.FramesPerSecond);
        // The peak is set after resampling because interpolation can raise or lower it.
        NormalisePeak(x);
        return x;
    }
    return {};
}

std::vector<float> SyntheticSpeech(uint32_t seed, double seconds) {
    // Vowel formants (Hz) and their bandwidths.
    struct Vowel {
        double f1, f2, f3;
    };
    static constexpr Vowel Vowels[] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240},
                                       {530, 1840, 2480}, {570, 840, 2410},  {660, 1720, 2410}};
    // All variation comes from this one generator, so the order of the draws below is part of the
    // result: an extra or moved draw changes everything after it for the same seed.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const auto count = static_cast<std::size_t>(seconds * DemoAudioRate);
    std::vector<float> y(count, 0.0f);
    const double basePitch = 95.0 + 60.0 * uniform(random);
    double t = 0.15;  // seconds: start of the next syllable
    double phase = 0.0;
    // A syllable lasts at most 0.26 s and starts more than 0.3 s before the end, so the last one
    // finishes inside the buffer. A length of 0.45 s or less yields pure silence.
    while (t < seconds - 0.3) {
        const int syllables = 1 + static_cast<int>(uniform(random) * 3.0);
        for (int s = 0; s < syllables && t < seconds - 0.3; ++s) {
            const double length = 0.12 + 0.14 * uniform(random);
            const Vowel a = Vowels[random() % std::size(Vowels)];
            const Vowel b = Vowels[random() % std::size(Vowels)];
            const double pitch0 = basePitch * (0.9 + 0.25 * uniform(random));
            const double pitch1 = pitch0 * (0.85 + 0.2 * uniform(random));
            const auto n0 = static_cast<std::size_t>(t * DemoAudioRate);
            const auto n1 = std::min(count, static_cast<std::size_t>((t + length) * DemoAudioRate));
            for (std::size_t n = n0; n < n1; ++n) {
                const double u = static_cast<double>(n - n0) / static_cast<double>(n1 - n0);
                const double pitch = pitch0 + (pitch1 - pitch0) * u;
                // The phase is summed sample by sample and carried over between syllables, so a
                // gliding pitch causes no jumps.
                phase += 2.0 * M_PI * pitch / DemoAudioRate;
                // Dropping a whole turn is harmless to the harmonics: h times a turn is still a
                // whole number of turns.
                if (phase > 2.0 * M_PI) phase -= 2.0 * M_PI;
                const double f1 = a.f1 + (b.f1 - a.f1) * u, f2 = a.f2 + (b.f2 - a.f2) * u,
                             f3 = a.f3 + (b.f3 - a.f3) * u;
                double v = 0.0;
                // At a pitch of 100 Hz this adds harmonics 1 .. 33. The count changes as the pitch
                // glides.
                for (int h = 1; h * pitch < 3400.0; ++h) {
                    const double f = h * pitch;
                    // Resonance of each formant (bandwidths 80, 100, 140 Hz), on a falling source.
                    auto res = [f](double fc, double bw) {
                        // The response is 1 at the formant and 1/2 at a distance of bw, so a
                        // harmonic 80 Hz away from f1 counts half.
                        const double d = (f - fc) / bw;
                        return 1.0 / (1.0 + d * d);
                    };
                    const double gain =
                        (res(f1, 80.0) + 0.6 * res(f2, 100.0) + 0.3 * res(f3, 140.0)) / h;
                    v += gain * std::sin(h * phase);
                }
                // Squared below, this rises from 0 and returns to 0 within each syllable, which
                // avoids clicks at its edges.
                const double envelope = std::sin(M_PI * u);
                y[n] = static_cast<float>(v * envelope * envelope);
            }
            t += length + 0.02;
        }
        t += 0.1 + 0.35 * uniform(random);  // between words
    }
    NormalisePeak(y);
    return y;
}

std::vector<float> MorseKeying(const std::string& text, double wpm) {
    static const std::map<char, const char*> Codes = {
        {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},   {'D', "-.."},   {'E', "."},
        {'F', "..-."},  {'G', "--."},   {'H', "...."},   {'I', ".."},    {'J', ".---"},
        {'K', "-.-"},   {'L', ".-.."},  {'M', "--"},     {'N', "-."},    {'O', "---"},
        {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},    {'S', "..."},   {'T', "-"},
        {'U', "..-"},   {'V', "...-"},  {'W', ".--"},    {'X', "-..-"},  {'Y', "-.--"},
        {'Z', "--.."},  {'0', "-----"}, {'1', ".----"},  {'2', "..---"}, {'3', "...--"},
        {'4', "....-"}, {'5', "....."}, {'6', "-...."},  {'7', "--..."}, {'8', "---.."},
        {'9', "----."}, {'/', "-..-."}, {'?', "..--.."}, {'=', "-...-"}, {'.', ".-.-.-"}};
    // Units of on (1) and off (0).
    std::vector<int> units;
    auto off = [&](int n) { units.insert(units.end(), n, 0); };
    for (char c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == ' ') {
            off(4);  // with the 3 after the last character: 7
            continue;
        }
        const auto it = Codes.find(c);
        // A character without a code is dropped with no gap of its own.
        if (it == Codes.end()) continue;
        for (const char* e = it->second; *e != '\0'; ++e) {
            units.insert(units.end(), *e == '-' ? 3 : 1, 1);
            // Each element brings its own gap of one unit, and the two units after the character
            // make that gap three. An A becomes 1 0 1 1 1 0 0 0.
            off(1);
        }
        off(2);
    }
    off(49);  // seven word spaces before the text comes again
    // One unit lasts 1.2 / wpm seconds: at 18 wpm 66.7 ms, or 1600 samples. Speeds below 1 wpm are
    // treated as 1, which also rules out a division by 0.
    const double unitSamples = 1.2 / std::max(wpm, 1.0) * DemoAudioRate;
    std::vector<float> key(static_cast<std::size_t>(units.size() * unitSamples));
    // The index is held to the last unit in case rounding in the division lands one past it.
    for (std::size_t n = 0; n < key.size(); ++n)
        key[n] = static_cast<float>(
            units[std::min(units.size() - 1, static_cast<std::size_t>(n / unitSamples))]);
    // Raised-cosine edges of 5 ms: the key smoothed by a Hann window of that length.
    const int half = static_cast<int>(0.0025 * DemoAudioRate);
    // With half = 60 this is 121 taps. Dividing by their sum lets the key reach a full 1 inside a
    // dot longer than the window.
    std::vector<double> hann(2 * half + 1);
    double sum = 0.0;
    for (int k = -half; k <= half; ++k) {
        hann[k + half] = 0.5 + 0.5 * std::cos(M_PI * k / (half + 1));
        sum += hann[k + half];
    }
    for (double& v : hann) v /= sum;
    return CircularFilter(key, hann);
}

std::vector<float> SpeechLoop(std::vector<float> speech, double silenceSeconds) {
    // A transmitter's speech processor: 2:1 compression on a syllabic envelope (instant attack,
    // 100 ms release, the gain smoothed over 5 ms, at most +20 dB), so that quiet syllables
    // modulate the carrier as loud ones nearly do.
    {
        const float release = std::exp(-1.0f / (0.1f * static_cast<float>(DemoAudioRate)));
        const float smooth = 1.0f - std::exp(-1.0f / (0.005f * static_cast<float>(DemoAudioRate)));
        float envelope = 0.0f, gain = 1.0f;
        for (float& v : speech) {
            // The envelope jumps to a louder sample at once and otherwise decays, so it never lies
            // below the present magnitude.
            envelope = std::max(std::abs(v), envelope * release);
            // An envelope of 0.25 asks for gain 2 and comes out at 0.5, turning -12 dB into -6 dB.
            // From 0.01 downwards the gain stays at 10, so pauses aren't raised without limit.
            const float target = std::min(10.0f, 1.0f / std::sqrt(std::max(envelope, 1e-6f)));
            gain += smooth * (target - gain);
            v *= gain;
        }
    }
    // The silence is added after compression, and the mean is taken over speech and silence
    // together, because the loop as a whole must average 0.
    speech.insert(speech.end(), static_cast<std::size_t>(silenceSeconds * DemoAudioRate), 0.0f);
    if (speech.empty()) return speech;
    double mean = 0.0;
    for (float v : speech) mean += v;
    mean /= static_cast<double>(speech.size());
    for (float& v : speech) v -= static_cast<float>(mean);
    // Removing the mean shifts the peak, so scaling comes last.
    NormalisePeak(speech);
    return speech;
}

std::vector<double> DemoLowpassTaps(int half, double cutoffHz) {
    std::vector<double> h(2 * half + 1);
    // Cutoff as a fraction of the sample rate: 3000 Hz gives 0.125.
    const double fc = cutoffHz / DemoAudioRate;
    double sum = 0.0;
    for (int n = -half; n <= half; ++n) {
        const double w = 0.42 + 0.5 * std::cos(M_PI * n / (half + 1)) +
                         0.08 * std::cos(2 * M_PI * n / (half + 1));
        // At n = 0 the quotient would be 0/0; 2 fc is its limit.
        const double v = n == 0 ? 2 * fc : std::sin(2 * M_PI * fc * n) / (M_PI * n);
        h[n + half] = v * w;
        sum += h[n + half];
    }
    for (double& v : h) v /= sum;
    return h;
}

std::vector<float> CircularFilter(const std::vector<float>& x, const std::vector<double>& taps) {
    const long n = static_cast<long>(x.size());
    const long half = static_cast<long>(taps.size() / 2);
    std::vector<float> y(x.size(), 0.0f);
    if (n == 0) return y;
    // The loop with `half` samples of its other end on each side, so the inner loop runs
    // straight.
    std::vector<float> ext(static_cast<std::size_t>(n + 2 * half));
    // The double remainder brings negative positions into range, even for a loop shorter than the
    // filter: with n = 3 and half = 5, k = 0 reads x[1].
    for (long k = 0; k < n + 2 * half; ++k)
        ext[k] = x[static_cast<std::size_t>(((k - half) % n + n) % n)];
    // Tap by tap over a stretch of outputs at a time (no sum in the inner loop, so it runs as
    // vector code; a stretch stays in the cache).
    constexpr long Stretch = 4096;
    const long length = static_cast<long>(taps.size());
    for (long from = 0; from < n; from += Stretch) {
        const long count = std::min(Stretch, n - from);
        float* out = y.data() + from;
        for (long j = 0; j < length; ++j) {
            // The taps are taken from the back while the input runs forward, which makes this a
            // convolution. Symmetric taps wouldn't show the difference, but the odd sine taps of
            // CircularSideband would change sign and select the wrong sideband. The tap count must
            // be odd for zero delay.
            const auto c = static_cast<float>(taps[static_cast<std::size_t>(length - 1 - j)]);
            const float* e = ext.data() + from + j;
            for (long k = 0; k < count; ++k) out[k] += c * e[k];
        }
    }
    return y;
}

void CircularSideband(const std::vector<float>& x, double lowHz, double highHz,
                      std::vector<float>& re, std::vector<float>& im) {
    const int half = 127;  // 255 taps: edges 500 Hz wide, the mirror 70 dB down
    // The low-pass gets half the band's width because it extends to both sides of its centre: 300
    // .. 2700 Hz needs a cutoff of 1200 Hz, moved to 1500 Hz.
    const std::vector<double> lp = DemoLowpassTaps(half, (highHz - lowHz) / 2.0);
    const double centre = 2.0 * M_PI * (lowHz + highHz) / 2.0 / DemoAudioRate;
    std::vector<double> hr(lp.size()), hi(lp.size());
    for (int n = -half; n <= half; ++n) {
        // The low-pass moved up to the band's centre: passes lowHz .. highHz and not its mirror.
        hr[n + half] = lp[n + half] * std::cos(centre * n);
        hi[n + half] = lp[n + half] * std::sin(centre * n);
    }
    // A tone in the band comes out at half its amplitude, as its negative-frequency half is
    // removed; callers that need a set level must scale the result. re must not be the same vector
    // as x, since x is read again for im.
    re = CircularFilter(x, hr);
    im = CircularFilter(x, hi);
}
