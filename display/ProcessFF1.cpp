#include "display/ProcessFF1.h"

#include <sys/mman.h>

#include <algorithm>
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

namespace {

// The per-bin and per-pixel kernels below are built twice, for the x86-64 baseline (SSE2) and
// for x86-64-v3 (AVX2), and the loader picks the second where the CPU has it, as trevix_ipp's
// kernels are. ThreadSanitizer builds take the baseline alone: the clone resolvers run while
// the program is relocated, before the sanitizer's runtime is up. Without FMA contraction (ISO
// mode) both builds give the same results.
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

// out[i] = w0[i] x0[i] + w1[i] x1[i] for complex x and out and real gains w: the window
// product of two segments and their fold in one pass (a real gain on each complex sample, as
// a product with (w, 0) would give).
FF1_KERNEL void FoldTwo(const float* x0, const float* w0, const float* x1, const float* w1,
                        float* out, int n) {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = x0[2 * i] * w0[i] + x1[2 * i] * w1[i];
        out[2 * i + 1] = x0[2 * i + 1] * w0[i] + x1[2 * i + 1] * w1[i];
    }
}
FF1_KERNEL void ScaleInto(const float* x, const float* w, float* out, int n, bool accumulate) {
    if (accumulate) {
        for (int i = 0; i < n; ++i) {
            out[2 * i] += x[2 * i] * w[i];
            out[2 * i + 1] += x[2 * i + 1] * w[i];
        }
    } else {
        for (int i = 0; i < n; ++i) {
            out[2 * i] = x[2 * i] * w[i];
            out[2 * i + 1] = x[2 * i + 1] * w[i];
        }
    }
}

// folded[i] = sum over the segments s of w[s n + i] x[s n + i], read straight from the sample
// window's two runs, each loop over a stretch where every segment's samples are contiguous.
void WindowAndFold(const float* w, const TSampleRuns& x, tvipp::Cf32* folded, int n, int segments) {
    float* out = reinterpret_cast<float*>(folded);
    if (segments == 2) {
        // The ring wraps inside at most one of the two segments, at the same offset for both.
        const int split = x.firstCount < n ? x.firstCount : std::min(x.firstCount - n, n);
        if (split > 0) FoldTwo(x.At(0), w, x.At(n), w + n, out, split);
        if (split < n) {
            FoldTwo(x.At(split), w + split, x.At(n + split), w + n + split, out + 2 * split,
                    n - split);
        }
        return;
    }
    for (int s = 0; s < segments; ++s) {
        const int start = s * n;
        const int split = std::clamp(x.firstCount - start, 0, n);
        if (split > 0) ScaleInto(x.At(start), w + start, out, split, s > 0);
        if (split < n) {
            ScaleInto(x.At(start + split), w + start + split, out + 2 * split, n - split, s > 0);
        }
    }
}

// log2 of a positive float, branch-free so that the loops calling it vectorise: exponent plus
// the natural log of the mantissa (taken in [sqrt(1/2), sqrt(2))) from the atanh series to s^9,
// whose first omitted term is below 4e-10. Scaled to dB it stays within 3e-5 dB of
// 20 log10 over the whole float range. +inf gives 128; zero, negatives and NaN give meaningless
// values, which the callers exclude first.
FF1_INLINE float FastLog2(float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    float exponent = static_cast<float>(static_cast<int32_t>(bits >> 23) - 127);
    float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);  // 1 <= m < 2
    const bool high = m > 1.41421356f;
    m = high ? 0.5f * m : m;
    exponent = high ? exponent + 1.0f : exponent;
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
    const float truncated = static_cast<float>(static_cast<int32_t>(y));
    const float whole = truncated > y ? truncated - 1.0f : truncated;  // floor, without a call
    const float f = (y - whole) * static_cast<float>(std::numbers::ln2);
    const float p =
        1.0f +
        f * (1.0f +
             f * (0.5f +
                  f * (1.0f / 6 +
                       f * (1.0f / 24 + f * (1.0f / 120 + f * (1.0f / 720 + f * (1.0f / 5040)))))));
    const uint32_t scale = static_cast<uint32_t>(static_cast<int32_t>(whole) + 127) << 23;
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
        // Outside -20 ... 20 octaves the index is 1 or 255 anyway; the limit keeps 2^y finite
        // (and turns a NaN exponent into -20).
        const float octaves = contrast * FastLog2(v > 0.0f ? v : 1.0f);
        const float y = octaves > -20.0f ? (octaves < 20.0f ? octaves : 20.0f) : -20.0f;
        const float q = 255.0f * FastExp2(y) + 0.5f;
        const float index = q < 255.0f ? (q >= 1.0f ? q : 1.0f) : 255.0f;
        scratch[x] = v > 0.0f ? index : 1.0f;
    }
    for (int x = 0; x < n; ++x) line[x] = static_cast<uint8_t>(static_cast<int>(scratch[x]));
}

// Magnitudes of the spectrum x 0.8222 into m, and the per-bin averages of linear magnitudes:
// avg = (keep avg + m) share, longAvg likewise (keep = frames - 1, share = 1 / frames).
FF1_KERNEL void AverageBins(const tvipp::Cf32* spectrumIn, float* m, float* avg, float* longAvg,
                            int n, float keep, float share, float longKeep, float longShare) {
    const float* spectrum = reinterpret_cast<const float*>(spectrumIn);
    for (int k = 0; k < n; ++k) {
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        m[k] = std::sqrt(re * re + im * im) * TProcessFF1::MagnitudeScale;
        avg[k] = (keep * avg[k] + m[k]) * share;
        longAvg[k] = (longKeep * longAvg[k] + m[k]) * longShare;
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
    FoldedBlock.Allocate(MaxFFTSize);
    SpectrumOut.Allocate(MaxFFTSize);
    Magnitudes.Allocate(MaxFFTSize);
    AnalysisWindow.Allocate(MaxWindow);

    // Keep the 900 KB of buffers resident so a frame never waits for a page; best effort, as an
    // unprivileged process may have a small locked-memory limit.
    auto lockRegion = [this](void* p, std::size_t bytes) {
        if (p != nullptr && mlock(p, bytes) == 0) {
            lockedRegions_.push_back(p);
            lockedSizes_.push_back(bytes);
        }
    };
    lockRegion(FoldedBlock.data(), MaxFFTSize * sizeof(tvipp::Cf32));
    lockRegion(SpectrumOut.data(), MaxFFTSize * sizeof(tvipp::Cf32));
    lockRegion(Magnitudes.data(), MaxFFTSize * sizeof(float));
    lockRegion(AnalysisWindow.data(), MaxWindow * sizeof(float));

    if (start == TStart::Running) thread_ = std::thread([this] { Execute(); });
}

TProcessFF1::~TProcessFF1() {
    Stop();
    for (std::size_t i = 0; i < lockedRegions_.size(); ++i)
        munlock(lockedRegions_[i], lockedSizes_[i]);
}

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

    // Samples gathered for another size would be analysed against the wrong window length;
    // the next 2 x FFTSize input samples refill it.
    {
        std::lock_guard<TCriticalSection> lock(sw_.SampleWindowLock);
        sw_.SampleWindow.Clear();
    }
    const int order = static_cast<int>(std::log(double(fftSize)) / std::log(2.0) + 0.0001);
    if (!plan_.Create(order, tvipp::FftPlan::Hint::Fast)) return false;

    // 4-term Nuttall window over the whole SegmentCount x FFTSize samples.
    const int n = segments * fftSize;
    const double step = 2.0 * std::numbers::pi / (n - 1);
    for (int i = 0; i < n; ++i) {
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
        WindowAndFold(AnalysisWindow.data(), runs, FoldedBlock.data(), fftSize, segments);
    }
    // Out of place: FFTW's out-of-place plans run a good quarter faster here than in-place ones.
    if (!plan_.Forward(FoldedBlock.data(), SpectrumOut.data())) return false;
    // The magnitudes (x 0.8222) are taken in the averaging pass of UpdateSpectrumDisplay.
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
            if (static_cast<int>(mem.PixelBin.size()) < width) {
                mem.PixelBin.resize(width);
                mem.PixelLevel.resize(width);
                mem.SortedLevels.resize(width);
                mem.WaterfallLine.resize(width);
                mem.ColumnValues.resize(3 * static_cast<std::size_t>(width));
            }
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
        float* m = Magnitudes.data();
        float* avg = mem.BinAverage.data();
        float* longAvg = mem.LongAverage.data();
        AverageBins(SpectrumOut.data(), m, avg, longAvg, fftSize, frames - 1.0f, 1.0f / frames,
                    LongAverageFrames - 1, 1.0f / LongAverageFrames);

        // FirstBin is negative for bins counted from the top of the FFT; reduced once here, so
        // any value the tuning leaves reads inside the spectrum.
        int first = sw_.FirstBin % fftSize;
        if (first < 0) first += fftSize;
        const int32_t* pixelBin = mem.PixelBin.data();
        float* a = mem.ColumnValues.data();
        float* f = a + width;
        float* g = f + width;
        for (int x = 0; x < width; ++x) {
            int b = pixelBin[x] + first;
            if (b >= fftSize) b -= fftSize;
            a[x] = avg[b];
            f[x] = m[b];
            g[x] = longAvg[b];
        }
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
        std::copy(level, level + width, sorted);
        std::nth_element(sorted, sorted + width / 4, sorted + width);
        const float floorLevel = sorted[width / 4];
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
