#include "dsp/Blankers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dsp/Sdr.h"

using tvipp::Cf32;

namespace {
constexpr double TwoPi = 6.283185307179586476925286766559;

}  // namespace

void TNoiseBlanker1::Reset() {
    Write = 0, Read = 2, Count = 0;
    Delay.fill(Cf32(0.0f, 0.0f));
    Average = 1.0f;
}

void TNoiseBlanker1::Process(const Cf32* in, Cf32* out, int n, float factor) {
    int32_t write = Write, read = Read, count = Count;
    float average = Average;
    for (int i = 0; i < n; ++i) {
        const Cf32 x = in[i];
        Delay[write] = x;
        const float a = std::sqrt(x.real() * x.real() + x.imag() * x.imag());
        average = 0.9999f * average + 0.0001f * a;
        if (count == 0 && a > factor * average) count = 7;
        if (count <= 0) {
            out[i] = Delay[read];
        } else {
            out[i] = Cf32(0.0f, 0.0f);
            --count;
        }
        write = (write + 31) % 32;
        read = (read + 31) % 32;
    }
    Write = write, Read = read, Count = count;
    Average = average;
}

void TNoiseBlanker2::Reset() {
    State = Cf32(0.0f, 0.0f);
    Average = 2.0f;
}

void TNoiseBlanker2::Process(const Cf32* in, Cf32* out, int n, float factor) {
    Cf32 state = State;
    float average = Average;
    for (int i = 0; i < n; ++i) {
        const Cf32 x = in[i];
        const float a = std::sqrt(x.real() * x.real() + x.imag() * x.imag());
        state = 0.95f * state + 0.05f * x;
        average = 0.0001f * a + 0.9999f * average;
        out[i] = a > factor * average ? state : x;
    }
    State = state;
    Average = average;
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

}  // namespace

void TDenoiser::Reset() {
    NoiseAverage = 0.0f;
    Threshold = 0.001f;
}

// N and T from the lower quartile q.
void TDenoiser::FollowQuartile(float q, float level) {
    NoiseAverage = (199.0f * NoiseAverage + q) * 0.005f;
    Threshold = level * level * NoiseAverage * 10000.000252621256f;
}

void TDenoiser::Process(Cf32* bins, int n, float level) {
    if (bins == nullptr || n <= 0 || n > DemodFftSize) return;
    const float threshold = Threshold;
    float* power = BinPower.data();
    float* marks = Marks.data();
    for (int k = 0; k < n; ++k) {
        const float re = bins[k].real(), im = bins[k].imag();
        power[k] = re * re + im * im;
        marks[k] = power[k] > threshold ? 7.0f : 0.0f;
    }

    // The lower quartile: the power at position n / 4 of the ascending order, found by
    // selection instead of a sort (the same element).
    std::copy_n(power, n, Scratch.data());
    float* quartile = Scratch.data() + n / 4;
    std::nth_element(Scratch.data(), quartile, Scratch.data() + n);
    FollowQuartile(*quartile, level);

    float* gains = Weights.data();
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

void TDenoiser::ProcessMirrored(const Cf32* kept, float* gains, float level) {
    float* power = BinPower.data();
    float* marks = Marks.data();
    MirroredPowers(reinterpret_cast<const float*>(kept), Threshold, power, marks);
    float q;
    if (!MirroredQuartile(power, Scratch.data(), q))
        q = MirroredQuartileUnordered(power, Scratch.data());
    FollowQuartile(q, level);
    DenoiseGains(marks, DemodFftSize, gains);
}

void TCwPeak::Design(double pitchHz, double poleRadius) {
    const double r = poleRadius;
    const double theta = TwoPi * pitchHz / sampleRateHz_;
    const double cosPsi = std::cos(theta) * 2.0 * r / (1.0 + r * r);
    A1 = -2.0 * r * cosPsi;
    A2 = r * r;
    Gain = (1.0 - r) * std::sqrt(1.0 + r * r - 2.0 * r * std::cos(2.0 * theta)) * 1.3;
}

void TCwPeak::Reset() { Y1[0] = Y1[1] = Y2[0] = Y2[1] = 0.0; }

void TCwPeak::Process(float* audio, int n) {
    const double a1 = A1, a2 = A2, gain = Gain;
    for (int i = 0; i < n; ++i) {
        double x = audio[i];
        for (int stage = 0; stage < 2; ++stage) {
            const double y = -a1 * Y1[stage] - a2 * Y2[stage] + gain * x;
            Y2[stage] = Y1[stage];
            Y1[stage] = y;
            x = y;
        }
        audio[i] = static_cast<float>(x);
    }
    // Below 1e-300 a silent input would leave the resonators running on subnormal numbers,
    // many times slower and inaudible: flush them.
    for (double* v : {&Y1[0], &Y1[1], &Y2[0], &Y2[1]}) {
        if (std::abs(*v) < 1e-300) *v = 0.0;
    }
}

void DesignCWPeak(TSDR& sdr) {
    sdr.CWPeak.Design(static_cast<double>(sdr.CWPitch), sdr.PeakRadius);
}
