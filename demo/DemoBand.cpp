/*
 * Synthesises the sample stream a receiver would deliver from a band of invented stations. The
 * constructor does the costly work once: it turns each station into a baseband loop with peak
 * envelope 1 and prepares the interpolation filter, the noise table and the work buffers. Fill
 * then reads the dongle's settings, and Generate writes noise and DC and lets AddStation add each
 * station in range, interpolated and turned to its offset. Loop positions follow from the sample
 * number, but oscillator phases and the noise state carry over between calls, so blocks must be
 * requested in order by one caller at a time.
 */
#include "demo/DemoBand.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "demo/DemoAudio.h"

namespace {

// Levels of the S-units in this band, peak envelope at the default front end.
constexpr double S9 = -40.0, S8 = -46.0, S7 = -52.0, S6 = -58.0, S5 = -64.0;

// Converts decibels to an amplitude ratio, not a power ratio: -40 dB gives 0.01 and -6 dB about
// 0.5.
double Db(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace

std::vector<TDemoStation> DefaultDemoStations() {
    using K = TDemoKind;
    std::vector<TDemoStation> s;
    // The returned reference points into the vector and holds only until the next add, which may
    // move the elements. Each station is therefore finished before the next one is added.
    auto add = [&s](TDemoKind kind, double hz, double level, const char* name) -> TDemoStation& {
        TDemoStation st;
        st.Kind = kind;
        st.FrequencyHz = hz;
        st.LevelDbfs = level;
        st.Name = name;
        s.push_back(st);
        return s.back();
    };
    // The 2 m group of the demo recording.
    add(K::USB, 145820000, S9, "2 m USB").Phrase = 1;
    add(K::LSB, 145780000, S7, "2 m LSB").Phrase = 2;
    add(K::AM, 145845000, S8, "2 m AM").Phrase = 3;
    {
        TDemoStation& fm = add(K::FM, 145755000, S7, "2 m FM");
        fm.Phrase = 4;
        fm.DeviationHz = 3000.0;
    }
    {
        TDemoStation& cw = add(K::CW, 145860000, S7, "2 m CW");
        cw.Morse = "CQ CQ DE TREVIX TREVIX K";
        cw.Wpm = 18.0;
    }
    add(K::Carrier, 145730000, S5, "2 m carrier");
    // Sharing a phrase with another station costs little, as the constructor makes each phrase
    // once; the random loop starts set the two apart.
    add(K::FM, 145500000, S8, "2 m FM calling channel").Phrase = 4;
    // 40 m: an evening's LSB contacts and CW below them, fading.
    {
        TDemoStation& a = add(K::LSB, 7090000, S9, "40 m LSB");
        a.Phrase = 2;
        a.FadeSeconds = 9.0;
        a.FadeDb = 12.0;
    }
    {
        TDemoStation& b = add(K::LSB, 7065000, S6, "40 m LSB, weak");
        b.Phrase = 5;
        b.FadeSeconds = 13.0;
        b.FadeDb = 8.0;
    }
    {
        TDemoStation& cw = add(K::CW, 7025000, S7, "40 m CW");
        cw.Morse = "CQ CQ CQ DE TREVIX TREVIX TREVIX K";
        cw.Wpm = 22.0;
        cw.FadeSeconds = 7.0;
        cw.FadeDb = 10.0;
    }
    // 20 m.
    {
        TDemoStation& a = add(K::USB, 14200000, S9, "20 m USB");
        a.Phrase = 5;
        a.FadeSeconds = 11.0;
        a.FadeDb = 10.0;
    }
    add(K::USB, 14230000, S5, "20 m USB, weak").Phrase = 1;
    // 30 m beacon, and a standard-frequency carrier.
    {
        TDemoStation& cw = add(K::CW, 10106000, S8, "30 m CW beacon");
        cw.Morse = "VVV DE TREVIX BEACON";
        cw.Wpm = 14.0;
    }
    add(K::Carrier, 10000000, S6, "10 MHz standard frequency");
    // Long wave broadcasting.
    {
        TDemoStation& lw = add(K::AM, 198000, S9 + 6.0, "198 kHz AM broadcast");
        lw.Phrase = 3;
        lw.Depth = 0.7;
    }
    {
        TDemoStation& lw = add(K::AM, 234000, S7, "234 kHz AM broadcast");
        lw.Phrase = 1;
        lw.Depth = 0.6;
        lw.FadeSeconds = 17.0;
        lw.FadeDb = 6.0;
    }
    return s;
}

// The level is relative to an ifGain of 15 with the LNA on and the mixer gain off, which gives 0
// dB. Switching the mixer gain on as well gives 19 dB; switching the LNA off takes away 24 dB.
double TDemoBand::SignalGainDb(const HidEmulator::Live& live) {
    return (static_cast<double>(live.ifGain) - 15.0) + (live.lnaGain != 0 ? 0.0 : -24.0) +
           (live.mixerGain != 0 ? 19.0 : 0.0);
}

// Without the LNA the signals fall by 24 dB but the noise by only 14 dB, so the signal-to-noise
// ratio gets 10 dB worse.
double TDemoBand::NoiseGainDb(const HidEmulator::Live& live) {
    return SignalGainDb(live) + (live.lnaGain != 0 ? 0.0 : 10.0);
}

TDemoBand::TDemoBand(const HidEmulator& dongle, const TDemoBandOptions& options)
    : dongle_(dongle),
      options_(options),
      stations_(options.Stations.empty() ? DefaultDemoStations() : options.Stations),
      noiseState_(0x9E3779B97F4A7C15ull ^ options.Seed) {
    // The phrases each station needs, each made once.
    const std::vector<std::string> folders = DemoSpeechFolders(options.SpeechFolder);
    // The three caches live only during construction. A std::map keeps its elements in place while
    // others are inserted, so the references handed out by these lambdas stay valid.
    std::map<int, std::vector<float>> phrases;
    auto phrase = [&](int p) -> const std::vector<float>& {
        auto it = phrases.find(p);
        if (it != phrases.end()) return it->second;
        std::vector<float> x;
        if (!options.SyntheticSpeech) x = LoadDemoSpeech(p, folders);
        if (x.empty()) {
            // One phrase without a file is enough to clear this flag, even if the others were
            // loaded.
            speechFromFiles_ = false;
            // The phrase number enters the seed, so different phrases get different voices while
            // the same options repeat the same band.
            x = SyntheticSpeech(options.Seed * 7919u + static_cast<uint32_t>(p), 6.0);
        }
        return phrases.emplace(p, SpeechLoop(std::move(x), 1.5)).first->second;
    };
    // The filtered phrases, each made once whichever stations share it.
    const std::vector<double> speechLowpass = DemoLowpassTaps(127, 3000.0);
    std::map<int, std::vector<float>> lowpassed;
    // With no return type given, this lambda returns a copy. The AM and FM cases scale that copy
    // in place, and the cached phrase must stay unscaled for other stations.
    auto lowpass = [&](int p) {
        auto it = lowpassed.find(p);
        if (it == lowpassed.end())
            it = lowpassed.emplace(p, CircularFilter(phrase(p), speechLowpass)).first;
        return it->second;
    };
    std::map<int, std::pair<std::vector<float>, std::vector<float>>> sidebands;
    auto sideband = [&](int p) -> const std::pair<std::vector<float>, std::vector<float>>& {
        auto it = sidebands.find(p);
        if (it != sidebands.end()) return it->second;
        std::pair<std::vector<float>, std::vector<float>> a;
        CircularSideband(phrase(p), 300.0, 2700.0, a.first, a.second);
        // The peak is that of the envelope, the length of (re, im), so the station's level means
        // peak envelope. The tiny starting value prevents a division by 0 on a silent loop.
        float peak = 1e-12f;
        for (std::size_t k = 0; k < a.first.size(); ++k)
            peak = std::max(peak, std::hypot(a.first[k], a.second[k]));
        for (std::size_t k = 0; k < a.first.size(); ++k) {
            a.first[k] /= peak;
            a.second[k] /= peak;
        }
        return sidebands.emplace(p, std::move(a)).first->second;
    };

    loops_.resize(stations_.size());
    live_.resize(stations_.size());
    // Loop starts, oscillator phases and the noise table draw from this generator in turn, so
    // adding or reordering stations changes the later draws too.
    std::mt19937 random(options.Seed);
    for (std::size_t s = 0; s < stations_.size(); ++s) {
        const TDemoStation& st = stations_[s];
        Loop& loop = loops_[s];
        live_[s].amplitude = Db(st.LevelDbfs);
        switch (st.Kind) {
            case TDemoKind::USB:
            case TDemoKind::LSB: {
                const auto& a = sideband(st.Phrase);
                loop.re = a.first;
                loop.im = a.second;
                if (st.Kind == TDemoKind::LSB) {
                    // Negating the imaginary part mirrors the spectrum about the carrier: audio at
                    // 300 .. 2700 Hz moves to that distance below it. The copies in audio and
                    // quadrature below stay unmirrored.
                    for (float& v : loop.im) v = -v;
                }
                loop.audio = a.first;
                loop.quadrature = a.second;
                break;
            }
            case TDemoKind::AM: {
                std::vector<float> x = lowpass(st.Phrase);
                float peak = 1e-12f;
                for (float v : x) peak = std::max(peak, std::abs(v));
                loop.re.resize(x.size());
                loop.im.assign(x.size(), 0.0f);
                const double depth = std::clamp(st.Depth, 0.0, 1.0);
                for (std::size_t k = 0; k < x.size(); ++k) {
                    x[k] /= peak;
                    // Dividing by 1 + depth puts the envelope's peak at 1. With depth 0.7 the bare
                    // carrier is 0.59, and the envelope spans 0.18 .. 1.
                    loop.re[k] = static_cast<float>((1.0 + depth * x[k]) / (1.0 + depth));
                }
                loop.audio = std::move(x);
                break;
            }
            case TDemoKind::FM: {
                std::vector<float> x = lowpass(st.Phrase);
                // A leftover mean would turn into a frequency offset: 0.001 at 3000 Hz deviation
                // is 3 Hz, or 22.5 turns over a 7.5 s loop, and so a jump of half a turn at the
                // seam.
                double mean = 0.0;
                for (float v : x) mean += v;
                mean /= static_cast<double>(std::max<std::size_t>(1, x.size()));
                float peak = 1e-12f;
                for (float& v : x) {
                    v -= static_cast<float>(mean);
                    peak = std::max(peak, std::abs(v));
                }
                loop.re.resize(x.size());
                loop.im.resize(x.size());
                // Zero mean: the phase comes back to where it started at the loop's end.
                double phase = 0.0;
                for (std::size_t k = 0; k < x.size(); ++k) {
                    x[k] /= peak;
                    loop.re[k] = static_cast<float>(std::cos(phase));
                    loop.im[k] = static_cast<float>(std::sin(phase));
                    // The phase sums the audio, so its slope is the frequency shift. At full audio
                    // and 3000 Hz deviation one sample advances it by 0.785 radians. The amplitude
                    // stays 1 throughout.
                    phase += 2.0 * M_PI * st.DeviationHz * x[k] / DemoAudioRate;
                }
                loop.audio = std::move(x);
                break;
            }
            case TDemoKind::CW: {
                // The key itself is the envelope, on a real carrier at the station's own
                // frequency.
                loop.re = MorseKeying(st.Morse.empty() ? std::string("TEST") : st.Morse, st.Wpm);
                loop.im.assign(loop.re.size(), 0.0f);
                loop.audio = loop.re;
                break;
            }
            // A carrier keeps its loop empty. AudioIndexAt and AddStation test for that and treat
            // it as a steady signal.
            case TDemoKind::Carrier:
                break;
        }
        // Stations do not all begin their loops together.
        if (!loop.re.empty()) {
            loop.start = static_cast<int64_t>(random() % loop.re.size());
        }
        // Random starting phases, in steps of a thousandth of a turn, keep the oscillators from
        // all starting in line.
        live_[s].phase = 2.0 * M_PI * (random() % 1000) / 1000.0;
    }

    // The interpolator: a 128-tap Blackman low-pass at 12 kHz, gain 8, split into its phases.
    constexpr int N = Up * Taps;
    std::array<double, N> h{};
    const double fc = 12000.0 / Rate;
    for (int i = 0; i < N; ++i) {
        // Measured from the filter's centre. With an even N this falls between two taps and is
        // never 0; the test for 0 below would matter for an odd N.
        const double m = i - (N - 1) / 2.0;
        const double w = 0.42 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / N) +
                         0.08 * std::cos(4 * M_PI * (i + 0.5) / N);
        h[i] = 2.0 * fc *
               (std::abs(m) < 1e-9 ? 1.0 : std::sin(2 * M_PI * fc * m) / (2 * M_PI * fc * m)) * w;
    }
    // Phase p takes every Up-th tap starting at p. The taps are stored reversed so that AddStation
    // can walk forward from the oldest input to the newest, which meets h[p].
    for (int p = 0; p < Up; ++p) {
        double sum = 0.0;
        for (int u = 0; u < Taps; ++u) sum += h[p + Up * u];
        // Each phase on its own has gain 1 at 0 Hz: no ripple at the input rate.
        for (int v = 0; v < Taps; ++v)
            taps_[p][v] = static_cast<float>(h[p + Up * (Taps - 1 - v)] / sum);
    }

    // Noise: a table of unit-variance Gaussian values, picked at random per sample.
    gauss_.resize(1 << 14);
    // The table is drawn once and then shifted and scaled to mean 0 and rms exactly 1, so
    // noiseRms_ alone sets the level. Its length must stay a power of two because Generate picks
    // entries with a bit mask.
    std::normal_distribution<double> normal(0.0, 1.0);
    double mean = 0.0, square = 0.0;
    std::vector<double> g(gauss_.size());
    for (double& v : g) {
        v = normal(random);
        mean += v;
    }
    mean /= static_cast<double>(g.size());
    for (double& v : g) {
        v -= mean;
        square += v * v;
    }
    const double rms = std::sqrt(square / static_cast<double>(g.size()));
    for (std::size_t k = 0; k < g.size(); ++k) gauss_[k] = static_cast<float>(g[k] / rms);
    noiseRms_ = options.NoiseDbfs < -200.0 ? 0.0 : Db(options.NoiseDbfs) / std::sqrt(2.0);
    dc_ = options.DcDbfs < -200.0 ? 0.0 : Db(options.DcDbfs);

    // Buffers are sized for one Block. A block that begins between two input samples touches one
    // input more than Block / Up, and the filter needs Taps - 1 older ones in front.
    workRe_.resize(Block / Up + Taps + 2);
    workIm_.resize(workRe_.size());
    for (int p = 0; p < Up; ++p) {
        phaseRe_[p].resize(Block / Up + 2);
        phaseIm_[p].resize(Block / Up + 2);
    }
    interpRe_.resize(Block);
    interpIm_.resize(Block);
    block_.resize(Block);
}

int64_t TDemoBand::AudioIndexAt(int s, int64_t n) const {
    const Loop& loop = loops_[static_cast<std::size_t>(s)];
    if (loop.re.empty()) return 0;
    const auto size = static_cast<int64_t>(loop.re.size());
    // Gives the loop position of the newest input used for output sample n, without deducting the
    // interpolation filter's delay. The second remainder keeps the result at 0 or above when the
    // sum is negative.
    return ((n / Up + loop.start) % size + size) % size;
}

void TDemoBand::Fill(int64_t first, int16_t* stereo, int frames) {
    // The settings are read once per call, so a change of frequency or gain takes effect at the
    // next Fill and not inside a buffer.
    const HidEmulator::Live live = dongle_.live();
    while (frames > 0) {
        const int n = std::min(frames, Block);
        Generate(live, first, block_.data(), n);
        for (int k = 0; k < n; ++k) {
            // Values beyond full scale are held at the limits, as in an overloaded converter: 1.2
            // becomes 32767. Without the clamp the conversion to 16 bits would be undefined.
            const float i =
                std::clamp(std::round(block_[k].real() * 32767.0f), -32768.0f, 32767.0f);
            const float q =
                std::clamp(std::round(block_[k].imag() * 32767.0f), -32768.0f, 32767.0f);
            stereo[2 * k] = static_cast<int16_t>(i);
            stereo[2 * k + 1] = static_cast<int16_t>(q);
        }
        stereo += 2 * n;
        first += n;
        frames -= n;
    }
}

void TDemoBand::Generate(const HidEmulator::Live& live, int64_t first, std::complex<float>* out,
                         int frames) {
    // The error acts on the tuned frequency, so stations shift the other way: +1 ppm at 145.8 MHz
    // moves them down by 145.8 Hz.
    const double lo =
        static_cast<double>(live.frequencyHz) * (1.0 + options_.FrequencyErrorPpm * 1e-6);
    const double signalGain = Db(SignalGainDb(live));
    const auto noise = static_cast<float>(noiseRms_ * Db(NoiseGainDb(live)));
    // The spur follows the signal gain, not the noise gain, so it drops by 24 dB with the LNA off.
    const auto dc = static_cast<float>(dc_ * signalGain);
    // Noise and the DC spur first; the stations add to it.
    const auto mask = static_cast<uint64_t>(gauss_.size() - 1);
    for (int k = 0; k < frames; ++k) {
        // xorshift64*: two table indices from each step.
        noiseState_ ^= noiseState_ >> 12;
        noiseState_ ^= noiseState_ << 25;
        noiseState_ ^= noiseState_ >> 27;
        const uint64_t r = noiseState_ * 0x2545F4914F6CDD1Dull;
        out[k] = {dc + noise * gauss_[(r >> 20) & mask],
                  0.7f * dc + noise * gauss_[(r >> 40) & mask]};
    }
    // Fading is worked out once per call and held for all of its frames. Fill keeps calls to at
    // most a Block, so the gain moves in small steps.
    const double seconds = static_cast<double>(first) / Rate;
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, Block);
        for (std::size_t s = 0; s < stations_.size(); ++s) {
            const TDemoStation& st = stations_[s];
            const double offset = st.FrequencyHz - lo;
            const double distance = std::abs(offset);
            // A skipped station's oscillator stands still, but its loop doesn't fall behind, since
            // the position is computed from the sample number.
            if (distance >= Rate / 2) continue;  // outside the band
            double gain = live_[s].amplitude * signalGain;
            // Full level reaches out to FlatHz, then a half cosine leads down to 0 at the band's
            // edge, with half the amplitude midway. A station thus fades out before the test above
            // drops it.
            if (distance > FlatHz)
                gain *= 0.5 + 0.5 * std::cos(M_PI * (distance - FlatHz) / (Rate / 2 - FlatHz));
            if (st.FadeSeconds > 0.0) {
                // Runs from 0 to 1 and back in FadeSeconds. With 9 s and 12 dB the station is at
                // full level at 0 s and 12 dB down at 4.5 s.
                const double fade = 0.5 - 0.5 * std::cos(2 * M_PI * seconds / st.FadeSeconds);
                gain *= Db(-st.FadeDb * fade);
            }
            AddStation(s, offset, gain, first + done, out + done, n);
        }
        done += n;
    }
}

void TDemoBand::AddStation(std::size_t s, double offsetHz, double gain, int64_t first,
                           std::complex<float>* out, int frames) {
    // This is the station's own oscillator state, not the HidEmulator::Live that Generate reads.
    Live& live = live_[s];
    const double step = 2.0 * M_PI * offsetHz / Rate;
    const double start = live.phase;
    // The phase for the next call is stored before any output is made, and start keeps the present
    // one. Wrapping to half a turn either side of 0 preserves precision over a long run.
    live.phase = std::remainder(live.phase + step * frames, 2.0 * M_PI);

    const Loop& loop = loops_[s];
    float* sr = interpRe_.data();
    float* si = interpIm_.data();
    if (loop.re.empty()) {  // a carrier
        std::fill_n(sr, frames, 1.0f);
        std::fill_n(si, frames, 0.0f);
    } else {
        // The loop's samples x[k0 - Taps + 1] .. x[k1] into the work space (k counts input
        // samples at 24000/s), so the phases run over straight memory.
        const auto size = static_cast<int64_t>(loop.re.size());
        // The range of inputs that this block touches. With Up = 8, first = 1003 and 16 frames, k0
        // is 125 and k1 is 127, so three inputs are needed. Neither frames above Block nor a
        // negative first is allowed, because of the buffer sizes and the remainders below.
        const int64_t k0 = first / Up, k1 = (first + frames - 1) / Up;
        const int inputs = static_cast<int>(k1 - k0) + 1;
        // Starts Taps - 1 inputs before k0 to give the filter its history, wrapping into the
        // loop's end where needed. The history is read afresh from the loop, so no filter state
        // passes between calls.
        int64_t at = ((k0 - Taps + 1 + loop.start) % size + size) % size;
        for (int j = 0; j < inputs + Taps - 1; ++j) {
            workRe_[j] = loop.re[static_cast<std::size_t>(at)];
            workIm_[j] = loop.im[static_cast<std::size_t>(at)];
            if (++at == size) at = 0;
        }
        // Each phase over the block's inputs, tap by tap: y_p[k] = sum_v taps[p][v] x[k0 + k -
        // Taps + 1 + v] (no sum in the inner loop: vector code).
        for (int p = 0; p < Up; ++p) {
            float* yr = phaseRe_[p].data();
            float* yi = phaseIm_[p].data();
            std::fill_n(yr, inputs, 0.0f);
            std::fill_n(yi, inputs, 0.0f);
            for (int v = 0; v < Taps; ++v) {
                const float c = taps_[p][v];
                const float* xr = workRe_.data() + v;
                const float* xi = workIm_.data() + v;
                for (int k = 0; k < inputs; ++k) {
                    yr[k] += c * xr[k];
                    yi[k] += c * xi[k];
                }
            }
        }
        // Puts the phases back in time order. In the same example, output 1003 takes phase 3 of
        // the first input, and output 1008 takes phase 0 of the second.
        for (int k = 0; k < frames; ++k) {
            const int64_t n = first + k;
            const auto p = static_cast<std::size_t>(n % Up);
            const auto j = static_cast<std::size_t>(n / Up - k0);
            sr[k] = phaseRe_[p][j];
            si[k] = phaseIm_[p][j];
        }
    }
    // The turn to the offset: eight phasors z w^m, each stepped by w^8 (independent lanes; the
    // products written out, as std::complex's operator checks for infinities on every call).
    float cr[8], ci[8];
    for (int m = 0; m < 8; ++m) {
        // The phasors are set anew from the double-precision phase on every call, so the rounding
        // of the float recurrence below can't build up from block to block.
        cr[m] = static_cast<float>(gain * std::cos(start + step * m));
        ci[m] = static_cast<float>(gain * std::sin(start + step * m));
    }
    const auto w8r = static_cast<float>(std::cos(8.0 * step));
    const auto w8i = static_cast<float>(std::sin(8.0 * step));
    // The standard guarantees that a std::complex<float> array can be read as pairs of floats,
    // real part first.
    auto* o = reinterpret_cast<float*>(out);  // re, im interleaved
    int k = 0;
    for (; k + 8 <= frames; k += 8) {
        for (int m = 0; m < 8; ++m) {
            const float a = sr[k + m], b = si[k + m];
            o[2 * (k + m)] += a * cr[m] - b * ci[m];
            o[2 * (k + m) + 1] += a * ci[m] + b * cr[m];
            // r holds the new real part until the imaginary part has been computed from the old
            // one.
            const float r = cr[m] * w8r - ci[m] * w8i;
            ci[m] = cr[m] * w8i + ci[m] * w8r;
            cr[m] = r;
        }
    }
    // After the last full group the phasors already stand at the next eight samples, so the rest
    // take them in turn: with 20 frames, samples 16 .. 19 use lanes 0 .. 3.
    for (int m = 0; k < frames; ++k, ++m) {
        const float a = sr[k], b = si[k];
        o[2 * k] += a * cr[m] - b * ci[m];
        o[2 * k + 1] += a * ci[m] + b * cr[m];
    }
}
