/*
 * Synthesises test signals as complex baseband samples and converts them to the integer blocks of
 * the sound input. A generator keeps the signal list with an amplitude and a noise state per
 * signal, matched by index, and sums one sample of each signal at every position. The
 * deterministic kinds are computed from the sample index alone, while noise advances its stored
 * state, so its samples must be drawn once each and in order. The sum stays in floating point and
 * may exceed full scale; rounding and clipping happen only in the final conversion.
 */
#include "tools/iqsignals/IqSignals.h"

#include <algorithm>
#include <cmath>

namespace iqsignals {

namespace {
constexpr double TwoPi = 6.283185307179586476925286766559;

// exp(j 2 pi f n / fs + j phase), the phase reduced before the sine so that large n stay exact:
// f n / fs is split into whole cycles and the fraction.
std::complex<double> Turn(double hz, int64_t n, double phase) {
    const double cycles = hz * static_cast<double>(n) / SampleRateHz;
    // Using floor keeps the fraction in 0 .. 1 for negative frequencies too: -48000 Hz at n = 1 is
    // -0.25 cycles, which becomes 0.75, the same angle.
    const double fraction = cycles - std::floor(cycles);
    const double a = TwoPi * fraction + phase;
    return {std::cos(a), std::sin(a)};
}

// Fractional part of cycles of a tone at hz after n samples, as an angle.
double Angle(double hz, int64_t n) {
    const double cycles = hz * static_cast<double>(n) / SampleRateHz;
    return TwoPi * (cycles - std::floor(cycles));
}

double KeyEnvelope(const TIqSignal& s, int64_t n) {
    const double t = static_cast<double>(n) / SampleRateHz;
    const double edge = std::max(s.EdgeSeconds, 0.0);
    const double on = std::max(s.OnSeconds, edge);
    double tau = t;
    if (s.OffSeconds > 0.0) {
        const double period = on + edge + s.OffSeconds;
        tau = std::fmod(t, period);
    }
    // With an edge of 0 this test and the one for the falling edge never hold, so neither division
    // by edge is reached.
    if (tau < edge) return 0.5 * (1.0 - std::cos(M_PI * tau / edge));
    if (tau < on || s.OffSeconds <= 0.0) return 1.0;
    if (tau < on + edge) return 0.5 * (1.0 + std::cos(M_PI * (tau - on) / edge));
    return 0.0;
}
}  // namespace

double LevelToAmplitude(double levelDbfs) { return std::pow(10.0, levelDbfs / 20.0); }

TIqGenerator::TIqGenerator(std::vector<TIqSignal> signals) : signals_(std::move(signals)) {
    noise_.reserve(signals_.size());
    // Loops over the member, since the parameter has been moved from by now.
    for (const TIqSignal& s : signals_) {
        amplitudes_.push_back(LevelToAmplitude(s.LevelDbfs));
        // The seed is widened before the shift, so no bit is lost and different seeds start from
        // different states; equal seeds give identical noise.
        noise_.push_back(Noise{0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(s.Seed) << 1)});
    }
}

double TIqGenerator::Gaussian(Noise& noise) {
    if (noise.hasSpare) {
        noise.hasSpare = false;
        return noise.spare;
    }
    // splitmix64 for the uniforms, Box-Muller (polar form) for the pair of normals.
    const auto uniform = [&noise] {
        uint64_t z = (noise.state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits are scaled to 0 .. 1 and then stretched to -1 .. 1.
        return (static_cast<double>(z >> 11) + 0.5) * (1.0 / 9007199254740992.0) * 2.0 - 1.0;
    };
    double u, v, r;
    do {
        u = uniform();
        v = uniform();
        r = u * u + v * v;
    } while (r >= 1.0 || r == 0.0);
    const double m = std::sqrt(-2.0 * std::log(r) / r);
    noise.spare = v * m;
    noise.hasSpare = true;
    return u * m;
}

std::complex<double> TIqGenerator::Sample(std::size_t index, int64_t n) {
    const TIqSignal& s = signals_[index];
    const double a = amplitudes_[index];
    switch (s.Kind) {
        case TIqKind::Tone:
        case TIqKind::Carrier:
            return a * Turn(s.OffsetHz, n, s.PhaseRad);
        case TIqKind::TwoTone: {
            const double sign = s.LowerSideband ? -1.0 : 1.0;
            // Each tone has the full amplitude, so the sum peaks at 2a. For the lower sideband
            // with offset 0 and the default tones, the lines lie at -1000 and -1900 Hz.
            return a * (Turn(s.OffsetHz + sign * s.AudioHz, n, s.PhaseRad) +
                        Turn(s.OffsetHz + sign * s.Audio2Hz, n, s.PhaseRad));
        }
        case TIqKind::AM: {
            const double envelope = 1.0 + s.Depth * std::cos(Angle(s.AudioHz, n));
            return a * envelope * Turn(s.OffsetHz, n, s.PhaseRad);
        }
        case TIqKind::CW:
            return a * KeyEnvelope(s, n) * Turn(s.OffsetHz, n, s.PhaseRad);
        case TIqKind::FM: {
            // Phase of offset + dev sin(2 pi fm t): 2 pi offset t + (dev / fm)(1 - cos(2 pi fm t)).
            const double beta = s.AudioHz > 0.0 ? s.DeviationHz / s.AudioHz : 0.0;
            // Deviation 2500 Hz at 1000 Hz audio gives beta 2.5, so the added phase swings between
            // 0 and 5 rad. An audio frequency of 0 leaves a plain carrier.
            const double phase = s.PhaseRad + beta * (1.0 - std::cos(Angle(s.AudioHz, n)));
            return a * Turn(s.OffsetHz, n, phase);
        }
        case TIqKind::Impulses: {
            // The check on FirstSample is needed because the remainder below is also 0 for
            // negative multiples of the period.
            if (n < s.FirstSample || s.RatePerSecond <= 0.0) return {};
            // 100 per second gives 1920 samples. The spacing is rounded to whole samples, and the
            // minimum of 1 prevents a remainder by zero at very high rates.
            const int64_t period =
                std::max<int64_t>(1, std::llround(SampleRateHz / s.RatePerSecond));
            if ((n - s.FirstSample) % period != 0) return {};
            return a * std::complex<double>(std::cos(s.PhaseRad), std::sin(s.PhaseRad));
        }
        case TIqKind::Noise: {
            // RMS magnitude a: each of I and Q has the variance a^2 / 2.
            const double sigma = a * std::sqrt(0.5);
            const double re = Gaussian(noise_[index]);
            const double im = Gaussian(noise_[index]);
            return {sigma * re, sigma * im};
        }
    }
    return {};
}

// The position is a member, so the next call carries on where this one stopped.
void TIqGenerator::Generate(std::complex<float>* out, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k, ++position_) {
        std::complex<double> sum{};
        for (std::size_t s = 0; s < signals_.size(); ++s) sum += Sample(s, position_);
        out[k] =
            std::complex<float>(static_cast<float>(sum.real()), static_cast<float>(sum.imag()));
    }
}

std::vector<std::complex<float>> GenerateIq(const std::vector<TIqSignal>& signals,
                                            std::size_t count) {
    std::vector<std::complex<float>> out(count);
    TIqGenerator generator(signals);
    generator.Generate(out.data(), count);
    return out;
}

void ToIqBlocks(const std::complex<float>* in, std::size_t count, int32_t* i, int32_t* q) {
    const auto to16 = [](float x) {
        const double v = std::nearbyint(static_cast<double>(x) * Scale16);
        // Converting NaN to an integer is undefined, and clamp would let it through.
        if (!(v == v)) return 0;  // NaN
        // Clamping comes before the cast so that huge or infinite values fit: 1.5 becomes 49150.5
        // before rounding and ends as 32767.
        return static_cast<int32_t>(std::clamp(v, -32768.0, 32767.0));
    };
    for (std::size_t k = 0; k < count; ++k) {
        // Multiplying also works for negative samples, and the extreme, -32768 x 256 = -8388608,
        // fits easily in 32 bits.
        i[k] = to16(in[k].real()) * 256;
        q[k] = to16(in[k].imag()) * 256;
    }
}

}  // namespace iqsignals
