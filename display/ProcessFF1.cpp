#include "display/ProcessFF1.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>

void BuildPixelBinMap(int count, int width, int32_t* map) {
    if (width <= 0) return;
    if (count <= 0) {
        std::fill(map, map + width, 0);
        return;
    }
    if (count >= width) {
        // Bresenham over the bins: a column is complete each time width bins' worth of sum has
        // passed count; it shows the bin half a column back from there.
        const int half = count / (2 * width);
        int sum = 0, next = 0;
        for (int i = 0; i < count && next < width; ++i) {
            sum += width;
            if (sum >= count) {
                sum -= count;
                map[next++] = i - half;
            }
        }
    } else {
        int index = 0, sum = 0;
        for (int j = 0; j < width; ++j) {
            sum += count;
            if (sum > width) {
                ++index;
                sum -= width;
            }
            map[j] = index;
        }
    }
}

float SelectLevel(const float* level, int n, int k, float* scratch) {
    // One counting pass over 1/16 dB buckets finds the bucket that holds the k-th value, and
    // only that bucket's values are selected among: a fraction of the time of an nth_element
    // over all n, whose compares mispredict about every other time. A value outside 0 ... 160
    // (or NaN) is counted in the end bucket on its side, which keeps the buckets in order.
    constexpr int Buckets = 160 * 16 + 1;
    const auto bucket = [](float v) {
        return static_cast<int>(16.0f * (v > 0.0f ? (v < 160.0f ? v : 160.0f) : 0.0f));
    };
    std::array<uint16_t, Buckets> count{};  // n <= 32768 fits 16 bits
    for (int x = 0; x < n; ++x) ++count[bucket(level[x])];
    int below = 0, b = 0;
    while (below + count[b] <= k) below += count[b++];
    int m = 0;  // the values of bucket b, gathered without a branch
    for (int x = 0; x < n; ++x) {
        scratch[m] = level[x];
        m += bucket(level[x]) == b ? 1 : 0;
    }
    std::nth_element(scratch, scratch + (k - below), scratch + m);
    return scratch[k - below];
}

namespace {

// The per-bin and per-pixel kernels below are built twice, for the x86-64 baseline (SSE2) and
// for x86-64-v3 (AVX2), and the loader picks the second where the CPU has it, as trevix_ipp's
// kernels are. ThreadSanitizer builds take the baseline alone: the clone resolvers run while
// the program is relocated, before the sanitizer's runtime is up. GCC contracts a * b + c into
// an FMA in the AVX2 build (C++ mode as well), so the two builds may differ in the last bit of
// a value; every value is computed by the kernels alone, so one machine always takes one build.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define FF1_KERNEL __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define FF1_KERNEL
#endif
// Helpers inlined into each build of their caller.
#define FF1_INLINE inline __attribute__((always_inline))

bool ValidFFTSize(int n) {
    return n >= (1 << tvipp::FftPlan::MinOrder) && n <= TProcessFF1::MaxFFTSize &&
           (n & (n - 1)) == 0;
}

// The analysed samples x[0 .. count - 1] as they lie in the sample window: two runs.
struct TSampleRuns {
    const tvipp::Cf32* first = nullptr;
    int firstCount = 0;
    const tvipp::Cf32* second = nullptr;
    const float* At(int i) const {
        return reinterpret_cast<const float*>(i < firstCount ? first + i
                                                             : second + (i - firstCount));
    }
};

// The analysis window is symmetric, w[j] = w[N - 1 - j], so only its first half is stored:
// half[j] for j < N / 2 and half[N - 1 - j] beyond. That halves the table a frame reads (128 KiB
// instead of 256 KiB at 32768 points); the second half of the window is read backwards.

// out[i] = x0[i] w0[i] + x1[i] w1[-i] for complex x and out and real gains w: the window
// product of two segments, the second under the mirrored half of the window, and their fold
// in one pass (a real gain on each complex sample, as a product with (w, 0) would give).
FF1_KERNEL void FoldTwo(const float* x0, const float* w0, const float* x1, const float* w1,
                        float* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = x0[2 * i] * w0[i] + x1[2 * i] * w1[-i];
        out[2 * i + 1] = x0[2 * i + 1] * w0[i] + x1[2 * i + 1] * w1[-i];
    }
}
// out[i] (+)= x[i] w[i step], step +1 (first half of the window) or -1 (mirrored half).
FF1_KERNEL void ScaleInto(const float* x, const float* w, int step, float* out, int n,
                          bool accumulate) {
    if (accumulate) {
        for (int i = 0; i < n; ++i) {
            out[2 * i] += x[2 * i] * w[i * step];
            out[2 * i + 1] += x[2 * i + 1] * w[i * step];
        }
    } else {
        for (int i = 0; i < n; ++i) {
            out[2 * i] = x[2 * i] * w[i * step];
            out[2 * i + 1] = x[2 * i + 1] * w[i * step];
        }
    }
}

// folded[i] = sum over the segments s of w[s n + i] x[s n + i] (segments x n, an even count, is
// the window's length; half holds its first half), read straight from the sample window's two
// runs; each kernel call covers a stretch where every segment's samples are contiguous and the
// window runs one way.
void WindowAndFold(const float* half, const TSampleRuns& x, tvipp::Cf32* folded, int n,
                   int segments) {
    float* out = reinterpret_cast<float*>(folded);
    const int total = segments * n, mid = total / 2;
    if (segments == 2) {
        // The ring wraps inside at most one of the two segments, at the same offset for both.
        // Segment 1 (samples n ... 2n - 1) lies wholly in the mirrored half: w[n + i] =
        // half[n - 1 - i].
        const int split = x.firstCount < n ? x.firstCount : std::min(x.firstCount - n, n);
        if (split > 0) FoldTwo(x.At(0), half, x.At(n), half + (n - 1), out, split);
        if (split < n) {
            FoldTwo(x.At(split), half + split, x.At(n + split), half + (n - 1 - split),
                    out + 2 * split, n - split);
        }
        return;
    }
    for (int s = 0; s < segments; ++s) {
        const int start = s * n, end = start + n;
        // Stretches of this segment end where the ring wraps and where the window turns.
        int cuts[4] = {start, std::clamp(x.firstCount, start, end), std::clamp(mid, start, end),
                       end};
        if (cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
        for (int k = 0; k < 3; ++k) {
            const int j = cuts[k], count = cuts[k + 1] - j;
            if (count <= 0) continue;
            const bool mirrored = j >= mid;
            ScaleInto(x.At(j), half + (mirrored ? total - 1 - j : j), mirrored ? -1 : 1,
                      out + 2 * (j - start), count, s > 0);
        }
    }
}

// log2 of a positive float, branch-free so that the loops calling it vectorise: exponent plus
// the natural log of the mantissa (taken in [sqrt(1/2), sqrt(2))) from the atanh series to s^9,
// whose first omitted term is below 4e-10. Scaled to dB it stays within 3e-5 dB of
// 20 log10 over the whole float range. +inf gives 128; zero, negatives and NaN give meaningless
// values, which the callers exclude first.
FF1_INLINE float FastLog2(float x) {
    // The mantissa as 1 <= m < 2, halved above sqrt(2) (0x3FB504F3, sqrt(2) as a float) with
    // the exponent raised by one. Chosen in the integer bits, so that the vectorised loops
    // divide once: a float select let GCC compute the series for both m and m / 2.
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t mantissa = bits & 0x007FFFFFu;
    const uint32_t high = mantissa > 0x003504F3u ? 1u : 0u;
    const float exponent = static_cast<float>(static_cast<int32_t>((bits >> 23) + high) - 127);
    const float m = std::bit_cast<float>(mantissa | (0x3F800000u - (high << 23)));
    const float s = (m - 1.0f) / (m + 1.0f), s2 = s * s;
    const float ln =
        2.0f * s *
        (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    return exponent + ln * static_cast<float>(std::numbers::log2e);
}

// 2^y for -126 < y < 127, branch-free: 2^integer part from the exponent bits times 2^fraction
// from its Taylor series to the 7th power; within 1.5e-6 of exp2 (float rounding), which moves
// a waterfall index only where 255 t + 0.5 lies that close to a whole number.
FF1_INLINE float FastExp2(float y) {
    // floor(y) without a call, in integers: a float select here, after the callers' limits on
    // y, kept GCC from vectorising the AVX2 build of the waterfall loop.
    const int32_t truncated = static_cast<int32_t>(y);
    const int32_t whole = truncated - (static_cast<float>(truncated) > y ? 1 : 0);
    const float f = (y - static_cast<float>(whole)) * static_cast<float>(std::numbers::ln2);
    const float p =
        1.0f +
        f * (1.0f +
             f * (0.5f +
                  f * (1.0f / 6 +
                       f * (1.0f / 24 + f * (1.0f / 120 + f * (1.0f / 720 + f * (1.0f / 5040)))))));
    const uint32_t scale = static_cast<uint32_t>(whole + 127) << 23;
    return p * std::bit_cast<float>(scale);
}

constexpr float DbPerOctave = 6.0205999f;  // 20 log10(2)

// In place: v -> its level in dB against the reference, 20 log10(v / reference), with v first
// floored at 1e-16 (a value that is not above the floor, NaN included, reads as the floor) and
// the level held to -160 ... 0 dB (a negative or NaN reference makes NaN levels: they read -160).
FF1_KERNEL void ToLevels(float* v, int n, float referenceDb) {
    for (int i = 0; i < n; ++i) {
        const float x = v[i] > TProcessFF1::MagnitudeFloor ? v[i] : TProcessFF1::MagnitudeFloor;
        const float level = DbPerOctave * FastLog2(x) - referenceDb;
        v[i] = level > TProcessFF1::LevelFloorDb ? (level < 0.0f ? level : 0.0f)
                                                 : TProcessFF1::LevelFloorDb;
    }
}

// One waterfall line from the frame's levels (dB + 160): v = (level - floor) x brightness,
// t = (v / range)^contrast, index = integer part of (255 t + 0.5) held to 1 ... 255. At or below
// the floor, and when nothing lies above it (range 0), the index is 1 whatever the exponent.
// The indices are worked out as floats in scratch (n floats), then narrowed into the line.
FF1_KERNEL void WaterfallIndices(const float* level, float* scratch, uint8_t* line, int n,
                                 float floorLevel, float range, float brightness, float contrast) {
    const float invRange = range > 0.0f ? 1.0f / range : 0.0f;
    for (int x = 0; x < n; ++x) {
        const float v = (level[x] - floorLevel) * brightness * invRange;
        const bool above = v > 0.0f;
        // Outside -20 ... 20 octaves the index is 1 or 255 anyway; the limit keeps 2^y finite
        // (and turns a NaN exponent into -20). At or below the floor y = -20 gives index 1
        // (255 x 2^-20 + 0.5 < 1): one select on v, as a second one made GCC duplicate the
        // loop body per case and leave the AVX2 build unvectorised.
        const float octaves = contrast * FastLog2(above ? v : 1.0f);
        const float held = octaves > -20.0f ? (octaves < 20.0f ? octaves : 20.0f) : -20.0f;
        const float y = above ? held : -20.0f;
        const float q = 255.0f * FastExp2(y) + 0.5f;
        scratch[x] = q < 255.0f ? (q >= 1.0f ? q : 1.0f) : 255.0f;
    }
    for (int x = 0; x < n; ++x) line[x] = static_cast<uint8_t>(static_cast<int>(scratch[x]));
}

// A bin's magnitude x 0.8222, from its real and imaginary part.
FF1_INLINE float ScaledMagnitude(const float* bin) {
    return std::sqrt(bin[0] * bin[0] + bin[1] * bin[1]) * TProcessFF1::MagnitudeScale;
}

// The per-bin averages of linear magnitudes (x 0.8222): avg = (keep avg + m) share, longAvg
// likewise (keep = frames - 1, share = 1 / frames). The magnitudes themselves are not kept:
// only the shown bins need them, and those take them again from the spectrum, which saves a
// 128 KiB store and its reload per frame at 32768 points.
FF1_KERNEL void AverageBins(const tvipp::Cf32* spectrumIn, float* avg, float* longAvg, int n,
                            float keep, float share, float longKeep, float longShare) {
    const float* spectrum = reinterpret_cast<const float*>(spectrumIn);
    for (int k = 0; k < n; ++k) {
        const float m = ScaledMagnitude(spectrum + 2 * k);
        avg[k] = (keep * avg[k] + m) * share;
        longAvg[k] = (longKeep * longAvg[k] + m) * longShare;
    }
}

// The three values of each plot column x < n from its bin (pixelBin[x] + first, reduced into
// the fftSize bins): the short average, the frame's magnitude x 0.8222 (taken again from the
// spectrum, as in AverageBins) and the long average.
FF1_KERNEL void GatherColumns(const int32_t* pixelBin, int first, int fftSize,
                              const tvipp::Cf32* spectrumIn, const float* avg, const float* longAvg,
                              float* a, float* f, float* g, int n) {
    const float* spectrum = reinterpret_cast<const float*>(spectrumIn);
    for (int x = 0; x < n; ++x) {
        int b = pixelBin[x] + first;
        if (b >= fftSize) b -= fftSize;
        a[x] = avg[b];
        f[x] = ScaledMagnitude(spectrum + 2 * b);
        g[x] = longAvg[b];
    }
}

// Trace points (x, y of the level + offset) for x = 0 ... n - 1, y as TLevelScale::ToY gives
// it: the integer part of ((level - top) x height / -span + 0.5), held to the int range.
FF1_KERNEL void TracePoints(const float* level, double offset, const TLevelScale& scale,
                            TPoint* out, int n) {
    const double top = scale.Top, height = scale.Height, span = -scale.Span;
    for (int x = 0; x < n; ++x) {
        const double y = (level[x] + offset - top) * height / span + 0.5;
        const double held =
            y > -2147483648.0 ? (y < 2147483647.0 ? y : 2147483647.0) : -2147483648.0;
        out[x] = TPoint{x, static_cast<int32_t>(held)};
    }
}

}  // namespace

int TProcessFF1::PeriodFromSpeed(int position) {
    position = std::clamp(position, 0, TSWState::WF1SpeedMax);
    return TSWState::WF1SpeedMax + 4 - position;
}

TProcessFF1::TProcessFF1(const TDisplayLinks& links, TStart start)
    : links_(links), sdr_(links.SDR), sw_(links.SW) {
    sw_.DisplayStopEvent.Reset();
    PeriodMs = PeriodFromSpeed(sw_.WF1SpeedPosition);
    // The 640 KiB of buffers in one block, resident and on a huge page where the system allows,
    // so that a frame neither waits for a page nor makes some 160 page walks after each wait.
    using Block = TPinnedBlock;
    const std::size_t spectrumAt = Block::Span<tvipp::Cf32>(MaxFFTSize);
    const std::size_t windowAt = spectrumAt + Block::Span<tvipp::Cf32>(MaxFFTSize);
    if (buffers_.Allocate(windowAt + Block::Span<float>(MaxWindow / 2))) {
        FoldedBlock = buffers_.At<tvipp::Cf32>(0);
        SpectrumOut = buffers_.At<tvipp::Cf32>(spectrumAt);
        AnalysisWindow = buffers_.At<float>(windowAt);
    }

    if (start == TStart::Running) thread_ = std::thread([this] { Execute(); });
}

TProcessFF1::~TProcessFF1() { Stop(); }

void TProcessFF1::Stop() {
    if (!thread_.joinable()) return;
    sw_.DisplayStopEvent.Set();
    thread_.join();
}

void TProcessFF1::Execute() {
    for (;;) {
        if (sw_.DisplayStopEvent.Wait(PeriodMs)) return;
        Wakes++;
        // A slider move takes effect on the next wait.
        PeriodMs = PeriodFromSpeed(sw_.WF1SpeedPosition);
        // Stopped, or a played file paused, stopped or at its end: keep the last frame.
        if (!links_.Running) continue;
        if (sw_.InputFromFile && sw_.PlaybackHalted) continue;
        if (ComputeSpectrum()) Frames++;
    }
}

bool TProcessFF1::Rebuild(int fftSize, int segments) {
    CurrentFFTSize = 0;
    builtSegments_ = 0;
    plan_.Release();
    if (!ValidFFTSize(fftSize) || segments < 1 || segments * fftSize > MaxWindow) return false;
    // No memory for the buffers, the samples or the averages: no frames.
    if (buffers_.Empty() || !sw_.SampleWindow.Valid() || sw_.SpectrumMemory.BinAverage == nullptr)
        return false;

    // Samples gathered for another size would be analysed against the wrong window length;
    // the next 2 x FFTSize input samples refill it.
    {
        std::lock_guard<TCriticalSection> lock(sw_.SampleWindowLock);
        sw_.SampleWindow.Clear();
    }
    const int order = static_cast<int>(std::log(double(fftSize)) / std::log(2.0) + 0.0001);
    if (!plan_.Create(order, tvipp::FftPlan::Hint::Fast)) return false;

    // 4-term Nuttall window over the whole SegmentCount x FFTSize samples; its first half
    // (the rest mirrors it).
    const int n = segments * fftSize;
    const double step = 2.0 * std::numbers::pi / (n - 1);
    for (int i = 0; i < n / 2; ++i) {
        const double a = step * i;
        AnalysisWindow[i] =
            static_cast<float>(0.355768 - 0.487396 * std::cos(a) + 0.144232 * std::cos(2.0 * a) -
                               0.012604 * std::cos(3.0 * a));
    }
    CurrentFFTSize = fftSize;
    builtSegments_ = segments;
    return true;
}

bool TProcessFF1::ComputeSpectrum() {
    const int fftSize = sw_.FFTSize;
    const int segments = sw_.SegmentCount;
    if (fftSize != CurrentFFTSize || segments != builtSegments_) {
        if (!Rebuild(fftSize, segments)) return false;
    }
    {
        // Windowed and folded where the samples lie: one read of the window, in about the time
        // a copy of it would hold the lock, and no copy to make and read again.
        std::lock_guard<TCriticalSection> lock(sw_.SampleWindowLock);
        TSampleRuns runs;
        sw_.SampleWindow.Latest(segments * fftSize, runs.first, runs.firstCount, runs.second);
        WindowAndFold(AnalysisWindow, runs, FoldedBlock, fftSize, segments);
    }
    // Out of place: FFTW's out-of-place plans run a good quarter faster here than in-place ones.
    if (!plan_.Forward(FoldedBlock, SpectrumOut)) return false;
    // The magnitudes (x 0.8222) are taken in the averaging pass of UpdateSpectrumDisplay, and
    // again for the shown bins.
    return UpdateSpectrumDisplay(fftSize);
}

bool TProcessFF1::UpdateSpectrumDisplay(int fftSize) {
    TSpectrumMemory& mem = sw_.SpectrumMemory;
    // Columns beyond the trace arrays could never be drawn; every array below is sized to this.
    const int width = std::clamp<int>(sw_.WF1Width, 0, TSWState::TraceCapacity);
    float* level = nullptr;
    {
        std::lock_guard<TCriticalSection> lock(sw_.TraceLock);
        // The zoom handlers change FFTSize, FirstBin and DbReference together under this lock;
        // a change that came after this frame's FFT belongs to the next frame.
        if (sw_.FFTSize != fftSize) return false;

        if (width != mem.PixelBinWidth || fftSize != mem.PixelBinFFTSize) {
            const int zoom = std::max<int>(sw_.ZoomFactor, 1);
            const int count = std::min(fftSize / zoom, fftSize);
            BuildPixelBinMap(count, width, mem.PixelBin.data());
            mem.PixelBinWidth = width;
            mem.PixelBinFFTSize = fftSize;
            for (int i = 0; i < TSWState::TraceCapacity; ++i) {
                sw_.Trace[i] = TPoint{i, 9999};
                sw_.AvgTrace[i] = TPoint{i, 9999};
            }
        }
        sw_.TraceWidth = width;

        // Magnitudes x 0.8222, and the per-bin averages of linear magnitudes. AvgFrames and 128
        // are powers of two, so multiplying by the reciprocal is the division exactly.
        const float frames = static_cast<float>(std::max<int>(sw_.AvgFrames, 1));
        float* avg = mem.BinAverage;
        float* longAvg = mem.LongAverage;
        // A reset starts the long average at this frame's magnitudes.
        const bool restart = sw_.LongAverageReset.exchange(false, std::memory_order_relaxed);
        AverageBins(SpectrumOut, avg, longAvg, fftSize, frames - 1.0f, 1.0f / frames,
                    restart ? 0.0f : float(LongAverageFrames - 1),
                    restart ? 1.0f : 1.0f / LongAverageFrames);

        // FirstBin is negative for bins counted from the top of the FFT; reduced once here, so
        // any value the tuning leaves reads inside the spectrum.
        int first = sw_.FirstBin % fftSize;
        if (first < 0) first += fftSize;
        float* a = mem.ColumnValues.data();
        float* f = a + width;
        float* g = f + width;
        GatherColumns(mem.PixelBin.data(), first, fftSize, SpectrumOut, avg, longAvg, a, f, g,
                      width);
        ToLevels(a, 3 * width, static_cast<float>(20.0 * std::log10(double(sw_.DbReference))));

        level = mem.PixelLevel.data();
        // The waterfall and the peak use the instantaneous frame, the traces the averages.
        for (int x = 0; x < width; ++x) level[x] = f[x] + 160.0f;
        const TLevelScale scale = sw_.LevelScale();
        TracePoints(a, 0.0, scale, sw_.Trace.data(), width);
        TracePoints(g, links_.AvgSpecOffset, scale, sw_.AvgTrace.data(), width);

        // The peak is held until another part resets it; of equal maxima the first is kept.
        const TRect passband = sw_.PassbandRect.Get();
        const int from = std::max(passband.Left, 0), to = std::min(passband.Right, width - 1);
        for (int x = from; x <= to; ++x) {
            if (sdr_.PeakLevel < level[x]) {
                sdr_.PeakLevel = level[x];
                sdr_.PeakPixel = x;
            }
        }
    }

    if (width > 0) {
        // Noise floor: the lower quartile of the frame's levels (the element a sort would put
        // at position W div 4).
        float* sorted = mem.SortedLevels.data();
        const float floorLevel = SelectLevel(level, width, width / 4, sorted);
        const float contrast = static_cast<float>(sw_.ContrastPosCenter * 2.5);
        sw_.ContrastExponent = contrast;
        uint8_t* line = mem.WaterfallLine.data();
        WaterfallIndices(level, sorted, line, width, floorLevel, 160.0f - floorLevel,
                         static_cast<float>(sw_.BrightnessPosCenter * 10.0), contrast);
        // The line goes in at the bottom as far as the image reaches (a resize may have made
        // it narrower than this frame).
        std::lock_guard<TCriticalSection> lock(sw_.WaterfallLock);
        sw_.WaterfallBitmap.ScrollUp(line, width);
    }
    sw_.NewFrame = true;
    return true;
}
