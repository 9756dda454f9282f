#include "display/ProcessFF1.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <mutex>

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

bool ValidFFTSize(int n) {
    return n >= (1 << tvipp::FftPlan::MinOrder) && n <= TProcessFF1::MaxFFTSize &&
           (n & (n - 1)) == 0;
}

// The analysed samples x[0 .. count - 1] as they lie in the sample window: two runs.
struct TSampleRuns {
    const tvipp::Cf32* first = nullptr;
    int firstCount = 0;
    const tvipp::Cf32* second = nullptr;
    const tvipp::Cf32* At(int i) const {
        return i < firstCount ? first + i : second + (i - firstCount);
    }
};

// The analysis window is symmetric, w[j] = w[N - 1 - j], so only its first half is stored:
// half[j] for j < N / 2 and half[N - 1 - j] beyond. That halves the table a frame reads (128 KiB
// instead of 256 KiB at 32768 points); the second half of the window is read backwards.

// folded[i] = sum over the segments s of w[s n + i] x[s n + i] (segments x n, an even count, is
// the window's length; half holds its first half), read straight from the sample window's two
// runs; each kernel call (tvipp::WindowFoldTwo, tvipp::WindowScale) covers a stretch where every
// segment's samples are contiguous and the window runs one way.
void WindowAndFold(const float* half, const TSampleRuns& x, tvipp::Cf32* out, int n, int segments) {
    const int total = segments * n, mid = total / 2;
    if (segments == 2) {
        // The ring wraps inside at most one of the two segments, at the same offset for both.
        // Segment 1 (samples n ... 2n - 1) lies wholly in the mirrored half: w[n + i] =
        // half[n - 1 - i].
        const int split = x.firstCount < n ? x.firstCount : std::min(x.firstCount - n, n);
        if (split > 0) tvipp::WindowFoldTwo(x.At(0), half, x.At(n), half + (n - 1), out, split);
        if (split < n) {
            tvipp::WindowFoldTwo(x.At(split), half + split, x.At(n + split), half + (n - 1 - split),
                                 out + split, n - split);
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
            tvipp::WindowScale(x.At(j), half + (mirrored ? total - 1 - j : j), mirrored ? -1 : 1,
                               out + (j - start), count, s > 0);
        }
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
    // One transform: forward, from the folded block into the spectrum (both 64-byte aligned).
    if (!plan_.Create(order, tvipp::FftPlan::Hint::Fast,
                      tvipp::FftPlan::UseForward | tvipp::FftPlan::UseOutOfPlace))
        return false;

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
        tvipp::AverageMagnitudes(SpectrumOut, MagnitudeScale, avg, longAvg, fftSize, frames - 1.0f,
                                 1.0f / frames, restart ? 0.0f : float(LongAverageFrames - 1),
                                 restart ? 1.0f : 1.0f / LongAverageFrames);

        // FirstBin is negative for bins counted from the top of the FFT; reduced once here, so
        // any value the tuning leaves reads inside the spectrum.
        int first = sw_.FirstBin % fftSize;
        if (first < 0) first += fftSize;
        float* a = mem.ColumnValues.data();
        float* f = a + width;
        float* g = f + width;
        // The three values of each column: the short average, the frame's magnitude x 0.8222
        // (taken again from the spectrum: only the shown bins need it) and the long average,
        // then all three in dB.
        tvipp::GatherColumns(mem.PixelBin.data(), first, fftSize, SpectrumOut, MagnitudeScale, avg,
                             longAvg, a, f, g, width);
        tvipp::LevelsDb(a, 3 * width,
                        static_cast<float>(20.0 * std::log10(double(sw_.DbReference))),
                        MagnitudeFloor, LevelFloorDb);

        level = mem.PixelLevel.data();
        // The waterfall and the peak use the instantaneous frame, the traces the averages.
        for (int x = 0; x < width; ++x) level[x] = f[x] + 160.0f;
        const TLevelScale scale = sw_.LevelScale();
        // y as TLevelScale::ToY gives it.
        static_assert(sizeof(TPoint) == 2 * sizeof(int32_t) && offsetof(TPoint, Y) == 4);
        const auto trace = [&](const float* values, double offset, TPoint* points) {
            tvipp::TracePoints(values, offset, scale.Top, scale.Height, -scale.Span,
                               reinterpret_cast<int32_t*>(points), width);
        };
        trace(a, 0.0, sw_.Trace.data());
        trace(g, links_.AvgSpecOffset, sw_.AvgTrace.data());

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
        tvipp::WaterfallIndices(level, sorted, line, width, floorLevel, 160.0f - floorLevel,
                                static_cast<float>(sw_.BrightnessPosCenter * 10.0), contrast);
        // The line goes in at the bottom as far as the image reaches (a resize may have made
        // it narrower than this frame).
        std::lock_guard<TCriticalSection> lock(sw_.WaterfallLock);
        sw_.WaterfallBitmap.ScrollUp(line, width);
    }
    sw_.NewFrame = true;
    return true;
}
