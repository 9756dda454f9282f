#include "dsp/Blankers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using tvipp::Cf32;

namespace {
constexpr double AudioRateHz = 24000.0;
constexpr double TwoPi = 6.283185307179586476925286766559;

}  // namespace

void BlankNoise1(TSDR& sdr, const Cf32* in, Cf32* out) {
    const float factor = sdr.NB1Factor;
    int32_t write = sdr.NB1Write, read = sdr.NB1Read, count = sdr.NB1Count;
    float average = sdr.NB1Avg;
    for (int i = 0; i < BlankerBlock; ++i) {
        const Cf32 x = in[i];
        sdr.NB1Delay[write] = x;
        const float a = std::sqrt(x.real() * x.real() + x.imag() * x.imag());
        average = 0.9999f * average + 0.0001f * a;
        if (count == 0 && a > factor * average) count = 7;
        if (count <= 0) {
            out[i] = sdr.NB1Delay[read];
        } else {
            out[i] = Cf32(0.0f, 0.0f);
            --count;
        }
        write = (write + 31) % 32;
        read = (read + 31) % 32;
    }
    sdr.NB1Write = write, sdr.NB1Read = read, sdr.NB1Count = count;
    sdr.NB1Avg = average;
}

void BlankNoise2(TSDR& sdr, const Cf32* in, Cf32* out) {
    const float factor = sdr.NB2Factor;
    Cf32 state = sdr.NB2State;
    float average = sdr.NB2Avg;
    for (int i = 0; i < BlankerBlock; ++i) {
        const Cf32 x = in[i];
        const float a = std::sqrt(x.real() * x.real() + x.imag() * x.imag());
        state = 0.95f * state + 0.05f * x;
        average = 0.0001f * a + 0.9999f * average;
        out[i] = a > factor * average ? state : x;
    }
    sdr.NB2State = state;
    sdr.NB2Avg = average;
}

namespace {
// A bin's factor: 39 x 0.0025 x 0.125 x (the sum of the marks of bins k-4 .. k+3). The marks are
// 0 or 7, so the sum is 7 x the number of marked bins in the window, exactly as a float sum gives
// it; counted as integers, which a sliding window adds without delay. An index outside 0 .. n-1
// is taken as the nearest end.
void DenoiseGains(const float* __restrict marks, int n, float* __restrict gains) {
    const auto marked = [&](int i) { return marks[std::clamp(i, 0, n - 1)] != 0.0f ? 1 : 0; };
    const auto gain = [](int count) {
        return 39.0f * (0.0025f * 0.125f * static_cast<float>(7 * count));
    };
    int count = 0;
    for (int i = -4; i <= 3; ++i) count += marked(i);
    const int interiorEnd = std::max(n - 4, 4);
    int k = 0;
    for (; k < std::min(4, n); ++k) {
        gains[k] = gain(count);
        count += marked(k + 4) - marked(k - 4);
    }
    // No index to clamp: the eight marks summed as floats, which is exact (multiples of 7 up
    // to 56) and the same value as 7 x count; this form vectorises.
    for (; k < interiorEnd; ++k) {
        const float* w = marks + k - 4;
        const float sum = ((w[0] + w[1]) + (w[2] + w[3])) + ((w[4] + w[5]) + (w[6] + w[7]));
        gains[k] = 39.0f * (0.0025f * 0.125f * sum);
    }
    count = 0;
    for (int i = k - 4; i <= k + 3; ++i) count += marked(i);
    for (; k < n; ++k) {
        gains[k] = gain(count);
        count += marked(k + 4) - marked(k - 4);
    }
}

// N and T from the lower quartile q.
void FollowQuartile(TSDR& sdr, float q) {
    TDenoiseState& d = sdr.Denoiser;
    const float level = sdr.DenoiserLevel;
    d.NoiseAverage = (199.0f * d.NoiseAverage + q) * 0.005f;
    d.Threshold = level * level * d.NoiseAverage * 10000.000252621256f;
}
}  // namespace

void Denoise(TSDR& sdr, Cf32* bins, int n) {
    if (bins == nullptr || n <= 0 || n > DemodFftSize) return;
    TDenoiseState& d = sdr.Denoiser;
    const float threshold = d.Threshold;
    float* power = sdr.BinPower.data();
    float* marks = d.Marks.data();
    for (int k = 0; k < n; ++k) {
        const float re = bins[k].real(), im = bins[k].imag();
        power[k] = re * re + im * im;
        marks[k] = power[k] > threshold ? 7.0f : 0.0f;
    }

    // The lower quartile: the power at position n / 4 of the ascending order, found by
    // selection instead of a sort (the same element).
    std::copy_n(power, n, d.Scratch.data());
    float* quartile = d.Scratch.data() + n / 4;
    std::nth_element(d.Scratch.data(), quartile, d.Scratch.data() + n);
    FollowQuartile(sdr, *quartile);

    float* gains = d.Weights.data();
    DenoiseGains(marks, n, gains);
    float* values = reinterpret_cast<float*>(bins);  // re, im pairs
    for (int i = 0; i < 2 * n; ++i) values[i] *= gains[i >> 1];
}

namespace {
// Position N/4 = 512 of the ascending order of the N = 2048 powers of the mirrored spectrum,
// where bins 1 .. 1023 count twice and bins 0 and 1024 once (power: the 1025 distinct bins).
// Powers are +0 or more, so their bit patterns order as unsigned integers: a weighted histogram
// of the 10 bits below the sign (exponent, 2 mantissa bits) finds the bucket that holds the
// element, and a selection among that bucket's few values (the doubled ones entered twice) finds
// it within. The same element as a sort of the 2048 values. False when a power is NaN (bad
// input), for which the orders differ, or has its sign bit set (a sum of squares never has; the
// histograms then need only the 1021 buckets up to infinity's). Four histograms, bin k into
// histogram k mod 4: neighbouring bins often fall into one bucket, and a single histogram would
// wait on its own previous increment.
bool MirroredQuartile(const float* __restrict power, float* __restrict scratch, float& q) {
    constexpr int Half = DemodFftSize / 2, Rank = DemodFftSize / 4;
    constexpr int Shift = 21, Buckets = 1 << (31 - Shift), Ways = 4;
    uint32_t bits[Half + 1];
    std::memcpy(bits, power, sizeof(bits));
    uint32_t unordered = 0;
    for (int k = 0; k <= Half; ++k) unordered |= bits[k] > 0x7f800000u ? 1u : 0u;
    if (unordered != 0) return false;

    uint16_t count[Ways][Buckets] = {};  // at most 2048 in all
    for (int k = 0; k < Half; k += Ways) {
        for (int w = 0; w < Ways; ++w) count[w][bits[k + w] >> Shift] += 2;
    }
    --count[0][bits[0] >> Shift];  // bin 0 entered twice above, counts once
    ++count[0][bits[Half] >> Shift];
    int below = 0, bucket = 0;
    for (;; ++bucket) {
        const int inBucket =
            count[0][bucket] + count[1][bucket] + count[2][bucket] + count[3][bucket];
        if (below + inBucket > Rank) break;
        below += inBucket;
    }

    int n = 0;
    for (int k = 0; k <= Half; ++k) {
        if ((bits[k] >> Shift) != static_cast<uint32_t>(bucket)) continue;
        scratch[n++] = power[k];
        if (k != 0 && k != Half) scratch[n++] = power[k];
    }
    float* element = scratch + (Rank - below);
    std::nth_element(scratch, element, scratch + n);
    q = *element;
    return true;
}

// The same element for powers with NaNs: the selection among the 1023 doubled bins, whose
// ranks 255 and 256 sit at positions 510 .. 513 of the whole, then the smallest candidate (those
// two and the two single bins) with at least 513 of the N powers at or below it; with no
// candidate, the selection's element.
float MirroredQuartileUnordered(const float* power, float* doubled) {
    constexpr int N = DemodFftSize, Half = N / 2;
    std::copy_n(power + 1, Half - 1, doubled);
    std::nth_element(doubled, doubled + 255, doubled + Half - 1);
    const float rank255 = doubled[255];
    const float rank256 = *std::min_element(doubled + 256, doubled + Half - 1);
    const float single0 = power[0], single1 = power[Half];
    float q = std::numeric_limits<float>::infinity();
    for (const float candidate : {rank255, rank256, single0, single1}) {
        if (!(candidate < q)) continue;
        int atOrBelow = (single0 <= candidate) + (single1 <= candidate);
        for (int i = 0; i < Half - 1; ++i) atOrBelow += 2 * (doubled[i] <= candidate);
        if (atOrBelow >= N / 4 + 1) q = candidate;
    }
    if (q == std::numeric_limits<float>::infinity()) q = rank256;
    return q;
}

// The powers of the 1025 kept bins and their marks, mirrored onto bins 1025 .. 2047.
void MirroredPowers(const float* __restrict x, float threshold, float* __restrict power,
                    float* __restrict marks) {
    constexpr int N = DemodFftSize, Half = N / 2;
    for (int k = 0; k <= Half; ++k) power[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    for (int k = 0; k <= Half; ++k) marks[k] = power[k] > threshold ? 7.0f : 0.0f;
    for (int k = Half + 1; k < N; ++k) marks[k] = marks[N - k];
}
}  // namespace

void DenoiseMirrored(TSDR& sdr, const Cf32* kept, float* gains) {
    TDenoiseState& d = sdr.Denoiser;
    float* power = sdr.BinPower.data();
    float* marks = d.Marks.data();
    MirroredPowers(reinterpret_cast<const float*>(kept), d.Threshold, power, marks);
    float q;
    if (!MirroredQuartile(power, d.Scratch.data(), q))
        q = MirroredQuartileUnordered(power, d.Scratch.data());
    FollowQuartile(sdr, q);
    DenoiseGains(marks, DemodFftSize, gains);
}

void DesignCWPeak(TSDR& sdr) {
    const double r = sdr.PeakRadius;
    const double theta = TwoPi * static_cast<double>(sdr.CWPitch) / AudioRateHz;
    const double cosPsi = std::cos(theta) * 2.0 * r / (1.0 + r * r);
    sdr.PeakA1 = -2.0 * r * cosPsi;
    sdr.PeakA2 = r * r;
    sdr.PeakGain = (1.0 - r) * std::sqrt(1.0 + r * r - 2.0 * r * std::cos(2.0 * theta)) * 1.3;
}

void ApplyCWPeak(TSDR& sdr, float* audio) {
    const double a1 = sdr.PeakA1, a2 = sdr.PeakA2, gain = sdr.PeakGain;
    TCWPeakStages& s = sdr.PeakStages;
    for (int n = 0; n < AudioBlock; ++n) {
        double x = audio[n];
        for (int stage = 0; stage < 2; ++stage) {
            const double y = -a1 * s.Y1[stage] - a2 * s.Y2[stage] + gain * x;
            s.Y2[stage] = s.Y1[stage];
            s.Y1[stage] = y;
            x = y;
        }
        audio[n] = static_cast<float>(x);
    }
    // Below 1e-300 a silent input would leave the resonators running on subnormal numbers,
    // many times slower and inaudible: flush them.
    for (double* v : {&s.Y1[0], &s.Y1[1], &s.Y2[0], &s.Y2[1]}) {
        if (std::abs(*v) < 1e-300) *v = 0.0;
    }
}
