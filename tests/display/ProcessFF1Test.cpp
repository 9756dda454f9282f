// One display frame at a time (a suspended TProcessFF1, no thread): the pixel map, levels and
// traces, the peak in the passband, the waterfall line and the rebuilds on zoom and width
// changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "display/ProcessFF1.h"

using tvipp::Cf32;

namespace {

struct Tone {
    double amplitude;
    double bin;  // cycles per FFTSize samples; negative: below the dongle frequency
};

// A full 0 dB ... -160 dB plot 351 pixels high over an 835-pixel-wide plot, at zoom n with the
// dongle frequency in the middle (FirstBin -1024), as the zoom handlers leave it.
struct Rig {
    TSDR sdr;
    TSWState sw{sdr};
    Relaxed<bool> running{true};
    Relaxed<float> avgSpecOffset{0.0f};
    std::unique_ptr<TProcessFF1> ff1;
    long sampleIndex = 0;

    explicit Rig(int zoom = 1, int width = 835, int height = 351) {
        SetZoom(zoom);
        SetWidth(width, height);
        ff1 = std::make_unique<TProcessFF1>(TDisplayLinks{sdr, sw, running, avgSpecOffset},
                                            TProcessFF1::TStart::Suspended);
    }
    void SetZoom(int n) {
        std::lock_guard<TCriticalSection> lock(sw.TraceLock);
        sw.ZoomFactor = n;
        sw.FFTSize = 2048 * n;
        sw.DbReference = 1024.0f * n;
        sw.FirstBin = -1024;
    }
    void SetWidth(int width, int height = 351) {
        sw.WF1Width = width;
        sw.PlotRect.Set(TRect{0, 0, width, height});
        sw.CreateWaterfallBitmap(width, height);
    }
    int Size() const { return sw.FFTSize; }

    void Feed(const std::vector<Tone>& tones, int count) {
        std::vector<Cf32> block(512);
        for (int done = 0; done < count; done += 512) {
            for (int n = 0; n < 512; ++n, ++sampleIndex) {
                std::complex<double> v = 0.0;
                for (const Tone& t : tones) {
                    // Phase reduced per sample so long runs stay exact.
                    const double cycles = std::fmod(t.bin * sampleIndex / Size(), 1.0);
                    v += std::polar(t.amplitude, 2.0 * std::numbers::pi * cycles);
                }
                block[n] = Cf32(float(v.real()), float(v.imag()));
            }
            std::lock_guard<TCriticalSection> lock(sw.SampleWindowLock);
            sw.SampleWindow.Append(block.data(), 512);
        }
    }
    // One frame of a window full of the tones (after the frame that builds the plan for the
    // current size and clears the window).
    bool Frame(const std::vector<Tone>& tones) {
        if (ff1->CurrentFFTSize != Size()) ff1->ComputeSpectrum();
        Feed(tones, 2 * Size());
        return ff1->ComputeSpectrum();
    }
    float LevelDb(int x) const { return sw.SpectrumMemory.PixelLevel[x] - 160.0f; }
    int PeakColumn() const {
        const auto& level = sw.SpectrumMemory.PixelLevel;
        return int(std::max_element(level.begin(), level.begin() + sw.TraceWidth) - level.begin());
    }
    std::vector<uint8_t> BottomRow() {
        const TWaterfallImage& image = sw.WaterfallBitmap;
        return std::vector<uint8_t>(image.Row(image.Height() - 1),
                                    image.Row(image.Height() - 1) + image.Width());
    }
};

// What a complex tone of amplitude a on a bin centre reads: the window's coefficient sum times
// a, times 0.8222, against FFTSize / 2.
double ToneLevelDb(double amplitude, int fftSize) {
    double sum = 0.0;
    const int n = 2 * fftSize;
    for (int i = 0; i < n; ++i) {
        const double x = 2.0 * std::numbers::pi * i / (n - 1);
        sum += 0.355768 - 0.487396 * std::cos(x) + 0.144232 * std::cos(2 * x) -
               0.012604 * std::cos(3 * x);
    }
    return 20.0 * std::log10(0.8222 * sum * amplitude / (fftSize / 2.0));
}

TEST(PixelBinMap, EightHundredThirtyFiveColumnsOverTwoThousandFortyEightBins) {
    std::vector<int32_t> map(835, -1);
    BuildPixelBinMap(2048, 835, map.data());
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[417], 1024);
    EXPECT_EQ(map[834], 2046);
    for (int x = 1; x < 835; ++x) {
        const int step = map[x] - map[x - 1];
        EXPECT_TRUE(step == 2 || step == 3) << x;  // 2048 / 835 = 2.45 bins a column
    }
}

TEST(PixelBinMap, OtherWidthsStayInsideTheBins) {
    struct Case {
        int width, first, last;
    };
    for (const Case& c : {Case{2048, 0, 2047}, Case{1024, 0, 2046}, Case{1, 1023, 1023},
                          Case{2049, 0, 2047}, Case{3000, 0, 2047}, Case{5000, 0, 2047}}) {
        std::vector<int32_t> map(c.width, -1);
        BuildPixelBinMap(2048, c.width, map.data());
        EXPECT_EQ(map.front(), c.first) << c.width;
        EXPECT_EQ(map.back(), c.last) << c.width;
        for (int x = 1; x < c.width; ++x) {
            ASSERT_GE(map[x], map[x - 1]) << c.width << " " << x;
            ASSERT_LE(map[x] - map[x - 1], c.width >= 2048 ? 1 : 2048) << c.width << " " << x;
        }
    }
    int32_t untouched = 77;
    BuildPixelBinMap(2048, 0, &untouched);  // no plot yet
    EXPECT_EQ(untouched, 77);
}

// The noise floor's selection against a full sort: ties, values on the edges of its 1/16 dB
// buckets, values outside 0 ... 160 dB and both ends of the order.
TEST(SelectLevel, GivesTheValueASortPutsAtPositionK) {
    uint32_t noise = 7;
    auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return noise >> 8;
    };
    struct Case {
        const char* name;
        int n;
        std::vector<int> ks;  // -1: n - 1
        std::function<float(int)> value;
    };
    const Case cases[] = {
        {"one value", 1, {0}, [](int) { return 42.0f; }},
        {"all equal", 835, {0, 208, -1}, [](int) { return 80.0f; }},
        {"bucket edges and ties",
         2048,
         {0, 1, 511, 512, 1023, -1},
         [&](int) { return float(next() % 64) / 16.0f + 60.0f; }},
        {"spread over the range",
         2048,
         {0, 512, 1500, -1},
         [&](int) { return float(next() % 1600001) / 10000.0f; }},
        {"one bucket, many values",
         3000,
         {0, 750, -1},
         [&](int) { return 50.0f + float(next() % 1000) * 1e-5f; }},
        {"outside the range",
         1000,
         {0, 3, 250, 996, -1},
         [&](int i) { return i % 250 == 0   ? -5.0f
                             : i % 250 == 1 ? 170.0f
                                            : float(next() % 160); }},
        {"widest plot", 32768, {8192}, [&](int) { return float(next() % 20000) / 125.0f; }},
    };
    for (const Case& c : cases) {
        std::vector<float> level(c.n), scratch(c.n);
        for (int i = 0; i < c.n; ++i) level[i] = c.value(i);
        std::vector<float> sorted = level;
        std::sort(sorted.begin(), sorted.end());
        const std::vector<float> before = level;
        for (int k : c.ks) {
            if (k < 0) k = c.n - 1;
            EXPECT_EQ(SelectLevel(level.data(), c.n, k, scratch.data()), sorted[k])
                << c.name << " k " << k;
        }
        EXPECT_EQ(level, before) << c.name;
    }
}

TEST(PeriodMs, FollowsTheWaterfallSpeedSlider) {
    struct Case {
        int position, period;
    };
    for (const Case& c :
         {Case{100, 4}, Case{0, 104}, Case{69, 35}, Case{5, 99}, Case{-20, 104}, Case{250, 4}}) {
        EXPECT_EQ(TProcessFF1::PeriodFromSpeed(c.position), c.period) << c.position;
    }
    Rig rig;
    rig.sw.WF1SpeedPosition = 100;
    TProcessFF1 fast(TDisplayLinks{rig.sdr, rig.sw, rig.running, rig.avgSpecOffset},
                     TProcessFF1::TStart::Suspended);
    EXPECT_EQ(fast.PeriodMs, 4);
}

TEST(DisplayFrame, AnAllZeroWindowGivesAFlatLineAtTheFloorAndWaterfallIndexOne) {
    for (double contrast : {0.356, 0.0}) {  // a Contrast thumb at 0 makes the exponent 0
        Rig rig;
        rig.sw.ContrastPosCenter = contrast;
        rig.Feed({{1.0, 100.0}}, 4096);  // the first frame clears what came before
        ASSERT_TRUE(rig.ff1->ComputeSpectrum());
        EXPECT_TRUE(rig.sw.NewFrame);
        EXPECT_EQ(rig.ff1->CurrentFFTSize, 2048);
        ASSERT_EQ(rig.sw.TraceWidth, 835);
        for (int x = 0; x < 835; ++x) {
            ASSERT_EQ(rig.LevelDb(x), -160.0f) << x;
            ASSERT_EQ(rig.sw.Trace[x], (TPoint{x, 351})) << x;
            ASSERT_EQ(rig.sw.AvgTrace[x], (TPoint{x, 351})) << x;
        }
        for (uint8_t index : rig.BottomRow()) ASSERT_EQ(index, 1) << contrast;
    }
}

TEST(DisplayFrame, AToneLandsInItsColumnAtItsLevel) {
    // Columns of an 835-pixel plot at zoom 1: pixel 0 shows bin 1 + FirstBin, 417 bin
    // 1024 + FirstBin, 834 bin 2046 + FirstBin; FirstBin is taken modulo the FFT size.
    struct Case {
        int zoom, firstBin;
        double bin;
        int column;
    };
    const Case cases[] = {
        {1, -1024, 0.0, 417},    // the dongle frequency in the middle
        {1, -1024, -1023.0, 0},  // read from the top half of the FFT output
        {1, -1024, 1022.0, 834}, {1, 0, 1.0, 0}, {1, 0, 1024.0, 417},
        {1, -3072, 0.0, 417},   // one FFT length further down wraps to the same bins
        {1, 3000, 953.0, 0},    // 3000 reads as 952: pixel 0 shows bin 1 + 952
        {16, -1024, 0.0, 417},  // zoom 16: 2048 of the 32768 bins across the plot
        {16, -1024, -1023.0, 0},
    };
    for (const Case& c : cases) {
        Rig rig(c.zoom);
        rig.sw.FirstBin = c.firstBin;
        ASSERT_TRUE(rig.Frame({{0.5, c.bin}}));
        EXPECT_EQ(rig.PeakColumn(), c.column) << c.zoom << " " << c.firstBin << " " << c.bin;
        EXPECT_NEAR(rig.LevelDb(c.column), ToneLevelDb(0.5, rig.Size()), 0.02)
            << c.zoom << " " << c.firstBin << " " << c.bin;
    }
}

TEST(DisplayFrame, AFullScaleToneReadsTheZeroDecibelCeiling) {
    // 0.8222 with FFTSize / 2 as the reference puts a full-scale tone 1.36 dB above 0 dB; the
    // level is held at the ceiling, not folded back below it.
    EXPECT_NEAR(ToneLevelDb(1.0, 2048), 1.362, 0.001);
    EXPECT_NEAR(ToneLevelDb(0.5, 2048), -4.659, 0.001);
    for (int zoom : {1, 4}) {
        Rig rig(zoom);
        ASSERT_TRUE(rig.Frame({{1.0, 0.0}, {0.5, 600.0}}));
        EXPECT_EQ(rig.LevelDb(417), 0.0f);
        // The short average after one frame from empty: a eighth of the full-scale tone.
        EXPECT_NEAR(rig.sw.Trace[417].Y, rig.sw.LevelToY(20.0 * std::log10(1.17 / 8.0)), 1) << zoom;
    }
}

TEST(DisplayFrame, TracesShowTheShortAndTheLongAverage) {
    Rig rig;
    rig.avgSpecOffset = 10.0f;
    ASSERT_TRUE(rig.Frame({{0.25, 0.0}}));
    // From empty averages one frame gives the short average m/8 and the long one m/128.
    const double m = ToneLevelDb(0.25, 2048);
    const double shortDb = m + 20.0 * std::log10(1.0 / 8.0);
    const double longDb = m + 20.0 * std::log10(1.0 / 128.0);
    EXPECT_NEAR(rig.LevelDb(417), m, 0.02);
    EXPECT_NEAR(rig.sw.Trace[417].Y, shortDb * -351.0 / 160.0, 1.0);
    EXPECT_NEAR(rig.sw.AvgTrace[417].Y, (longDb + 10.0) * -351.0 / 160.0, 1.0);

    // A steady tone pulls the short average up to the frame's own level within a few dozen
    // frames, the long one more slowly.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(rig.Frame({{0.25, 0.0}}));
    EXPECT_NEAR(rig.sw.Trace[417].Y, m * -351.0 / 160.0, 1.0);
    const double longAfter = m + 20.0 * std::log10(1.0 - std::pow(127.0 / 128.0, 61));
    EXPECT_NEAR(rig.sw.AvgTrace[417].Y, (longAfter + 10.0) * -351.0 / 160.0, 1.0);
}

// A strong signal that has gone stays in the long average for hundreds of frames; a reset
// (the averaged trace switched on, a zoom, a new band) starts the average at the next frame's
// own levels, so no stray peak is left where the signal was.
TEST(DisplayFrame, ALongAverageResetLeavesNoStrayPeak) {
    Rig rig;
    const std::vector<Tone> gone = {{0.25, 0.0}, {1e-4, 300.0}};
    const std::vector<Tone> now = {{1e-4, 300.0}};
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(rig.Frame(gone));
    ASSERT_TRUE(rig.Frame(now));
    const int stray = rig.sw.AvgTrace[417].Y;
    const int floor = rig.sw.AvgTrace[300].Y;
    EXPECT_LT(stray, floor - 100) << "without a reset the old signal still stands out";

    rig.sw.RequestLongAverageReset();
    ASSERT_TRUE(rig.Frame(now));
    EXPECT_FALSE(rig.sw.LongAverageReset);  // taken by the frame
    // The long average is the frame itself: where the signal was, the trace sits as the live
    // level does, not a hair above it.
    const double live = rig.LevelDb(417);
    EXPECT_NEAR(rig.sw.AvgTrace[417].Y, live * -351.0 / 160.0, 1.0);
    EXPECT_GT(rig.sw.AvgTrace[417].Y, stray + 100);
}

TEST(DisplayFrame, PeakIsSearchedOnlyInsideThePassbandAndHeld) {
    Rig rig;
    rig.sw.PassbandRect.Set(TRect{400, 0, 440, 351});
    rig.sdr.PeakLevel = 60.0f;  // -100 dB, held from before
    rig.sdr.PeakPixel = -5;
    // Bin -400 sits at column 254, far outside the passband.
    ASSERT_TRUE(rig.Frame({{1.0, -400.0}}));
    ASSERT_EQ(rig.PeakColumn(), 254);
    EXPECT_EQ(rig.sdr.PeakLevel, 60.0f);
    EXPECT_EQ(rig.sdr.PeakPixel, -5);

    // Inside: the maximum of the passband columns, the first of equal ones. Two full-scale
    // tones both read the 0 dB ceiling (column 409 = bin -20, column 429 = bin 29).
    ASSERT_TRUE(rig.Frame({{1.0, -20.0}, {1.0, 29.0}}));
    ASSERT_EQ(rig.LevelDb(409), 0.0f);
    ASSERT_EQ(rig.LevelDb(429), 0.0f);
    EXPECT_EQ(rig.sdr.PeakLevel, 160.0f);
    EXPECT_EQ(rig.sdr.PeakPixel, 409);

    // Weaker later frames leave the held maximum alone; a reset to 0 starts a new search.
    ASSERT_TRUE(rig.Frame({{0.01, 0.0}}));
    EXPECT_EQ(rig.sdr.PeakLevel, 160.0f);
    EXPECT_EQ(rig.sdr.PeakPixel, 409);
    rig.sdr.PeakLevel = 0.0f;
    ASSERT_TRUE(rig.Frame({{0.01, 0.0}}));
    EXPECT_EQ(rig.sdr.PeakPixel, 417);
    EXPECT_NEAR(rig.sdr.PeakLevel, 160.0 + ToneLevelDb(0.01, 2048), 0.05);
}

TEST(DisplayFrame, AWidthChangeResetsBothTracesBeyondTheNewWidth) {
    Rig rig;
    ASSERT_TRUE(rig.Frame({{0.5, 0.0}}));
    // The map is cached by (width, FFT size): the same width leaves the points beyond alone.
    rig.sw.Trace[900] = TPoint{5, 5};
    rig.sw.AvgTrace[32767] = TPoint{6, 6};
    ASSERT_TRUE(rig.ff1->ComputeSpectrum());
    EXPECT_EQ(rig.sw.Trace[900], (TPoint{5, 5}));

    rig.SetWidth(600);
    ASSERT_TRUE(rig.ff1->ComputeSpectrum());
    EXPECT_EQ(rig.sw.TraceWidth, 600);
    for (int i = 0; i < TSWState::TraceCapacity; ++i) {
        if (i < 600) {
            ASSERT_EQ(rig.sw.Trace[i].X, i);
            ASSERT_LT(rig.sw.Trace[i].Y, 9999) << i;
            ASSERT_LT(rig.sw.AvgTrace[i].Y, 9999) << i;
        } else {
            ASSERT_EQ(rig.sw.Trace[i], (TPoint{i, 9999})) << i;
            ASSERT_EQ(rig.sw.AvgTrace[i], (TPoint{i, 9999})) << i;
        }
    }
}

TEST(DisplayFrame, PlotsWiderThanTheBinsAreServed) {
    Rig rig(1, 3000, 200);
    ASSERT_TRUE(rig.Frame({{0.5, 0.0}}));
    EXPECT_EQ(rig.sw.TraceWidth, 3000);
    EXPECT_EQ(rig.sw.Trace[2999].X, 2999);
    // Bin 1024 of the map (the dongle frequency) falls on column 1500.
    EXPECT_EQ(rig.PeakColumn(), 1500);
    EXPECT_NEAR(rig.LevelDb(1500), ToneLevelDb(0.5, 2048), 0.02);
    EXPECT_EQ(rig.BottomRow().size(), 3000u);

    // Narrower bitmap than plot (a resize between two frames): only its columns are written.
    rig.sw.CreateWaterfallBitmap(2500, 200);
    ASSERT_TRUE(rig.Frame({{0.5, 0.0}}));
    EXPECT_EQ(rig.BottomRow().size(), 2500u);
}

TEST(DisplayFrame, NoPlotYetMakesAnEmptyFrame) {
    Rig rig(1, 0, 0);
    ASSERT_TRUE(rig.Frame({{0.5, 0.0}}));
    EXPECT_EQ(rig.sw.TraceWidth, 0);
    EXPECT_TRUE(rig.sw.NewFrame);
    rig.SetWidth(835);
    ASSERT_TRUE(rig.Frame({{0.5, 0.0}}));
    EXPECT_EQ(rig.PeakColumn(), 417);
}

TEST(DisplayFrame, WaterfallLineScrollsAndFollowsBrightnessAndContrast) {
    Rig rig(1, 835, 3);
    rig.sw.BrightnessPosCenter = 0.05;  // B = 0.5
    rig.sw.ContrastPosCenter = 0.4;     // C = 1: a straight line
    TWaterfallImage& image = rig.sw.WaterfallBitmap;
    image.ScrollUp(std::vector<uint8_t>(835, 77).data(), 835);
    image.ScrollUp(std::vector<uint8_t>(835, 88).data(), 835);
    ASSERT_TRUE(rig.Frame({{0.5, 0.0}}));  // two frames: the empty one that builds, then this
    EXPECT_FLOAT_EQ(rig.sw.ContrastExponent, 1.0f);
    // Each frame moved the image up a row: the old bottom row is on top, then the empty frame.
    EXPECT_EQ(image.Row(0)[10], 88);
    for (int x = 0; x < 835; ++x) ASSERT_EQ(image.Row(1)[x], 1) << x;

    // Floor: the lower quartile of the frame's levels.
    std::vector<float> levels(rig.sw.SpectrumMemory.PixelLevel.begin(),
                              rig.sw.SpectrumMemory.PixelLevel.begin() + 835);
    std::sort(levels.begin(), levels.end());
    const float floor = levels[835 / 4];
    const std::vector<uint8_t> row = rig.BottomRow();
    for (int x : {417, 416, 418, 100, 700}) {
        const double level = rig.sw.SpectrumMemory.PixelLevel[x];
        const double v = std::max(0.0, (level - floor) * 0.5);
        const int expected = std::clamp(int(255.0 * v / (160.0 - floor) + 0.5), 1, 255);
        EXPECT_NEAR(row[x], expected, 1) << x;  // float against double at a .5 boundary
    }
    EXPECT_GT(row[417], 100);
    for (uint8_t index : row) ASSERT_GE(index, 1);

    // Full brightness saturates the tone; no range above the floor gives index 1 throughout.
    rig.sw.BrightnessPosCenter = 1.0;
    ASSERT_TRUE(rig.Frame({{0.5, 0.0}}));
    EXPECT_EQ(rig.BottomRow()[417], 255);
    rig.sw.DbReference = 1e-20f;  // every bin, even the 1e-16 floor, at the 0 dB ceiling
    ASSERT_TRUE(rig.ff1->ComputeSpectrum());
    for (int x = 0; x < 835; ++x) ASSERT_EQ(rig.LevelDb(x), 0.0f) << x;
    for (uint8_t index : rig.BottomRow()) ASSERT_EQ(index, 1);
}

// The frame is folded straight out of the sample window's ring: wherever the ring wraps inside
// the analysed samples, the same samples give bit for bit the same levels.
TEST(DisplayFrame, TheSameSamplesGiveTheSameFrameWhereverTheRingWraps) {
    struct Case {
        int zoom, segments, skew;  // skew: samples appended before the analysed ones
    };
    const Case cases[] = {{1, 2, 65536 - 512},        {1, 2, 65536 - 2048}, {1, 2, 65536 - 3584},
                          {1, 1, 65536 - 1024},       {16, 2, 512},         {16, 2, 40960},
                          {8, 2, 65536 - 16384 - 512}};
    for (const Case& c : cases) {
        const int n = c.segments * 2048 * c.zoom;
        std::vector<Cf32> samples(n), junk(512, Cf32(0.3f, -0.2f));
        uint32_t noise = 99;
        for (Cf32& v : samples) {
            noise = noise * 1664525u + 1013904223u;
            const float u = static_cast<int32_t>(noise) * (0.5f / 2147483648.0f);
            v = Cf32(u, 0.7f * u + 0.01f);
        }
        std::vector<float> levels[2];
        for (int wrapped = 0; wrapped < 2; ++wrapped) {
            Rig rig(c.zoom);
            rig.sw.SegmentCount = c.segments;
            ASSERT_TRUE(rig.ff1->ComputeSpectrum());  // builds, and empties the ring
            {
                std::lock_guard<TCriticalSection> lock(rig.sw.SampleWindowLock);
                for (int k = 0; wrapped && k < c.skew; k += 512) {
                    rig.sw.SampleWindow.Append(junk.data(), 512);
                }
                for (int k = 0; k < n; k += 512)
                    rig.sw.SampleWindow.Append(samples.data() + k, 512);
            }
            ASSERT_TRUE(rig.ff1->ComputeSpectrum());
            levels[wrapped].assign(rig.sw.SpectrumMemory.PixelLevel.begin(),
                                   rig.sw.SpectrumMemory.PixelLevel.begin() + 835);
        }
        EXPECT_EQ(levels[0], levels[1]) << c.zoom << " " << c.segments << " " << c.skew;
        EXPECT_GT(*std::min_element(levels[0].begin(), levels[0].end()),
                  60.0f);  // noise everywhere
    }
}

// Each column's level against the transform worked out directly in double precision: the
// Nuttall window over all SegmentCount x FFTSize samples (kept as its mirrored first half),
// the fold and the DFT of the column's bin. The ring wraps inside the first, the middle and
// the last segment, on the window's turning point and not at all.
TEST(DisplayFrame, LevelsMatchTheWindowedFoldedTransformWorkedOutDirectly) {
    struct Case {
        int segments, skew;  // skew: samples appended before the analysed ones
    };
    const int n = 2048;
    const Case cases[] = {{2, 0},
                          {2, 65536 - 1000},
                          {2, 65536 - 3000},
                          {2, 65536 - 2048},
                          {1, 0},
                          {1, 65536 - 700},
                          {3, 0},
                          {3, 65536 - 1500},
                          {3, 65536 - 3072},
                          {3, 65536 - 4000},
                          {3, 65536 - 5500}};
    std::vector<std::complex<double>> turn(n);  // exp(-j 2 pi t / n)
    for (int t = 0; t < n; ++t) turn[t] = std::polar(1.0, -2.0 * std::numbers::pi * t / n);
    for (const Case& c : cases) {
        const int total = c.segments * n;
        std::vector<Cf32> samples(total);
        uint32_t noise = 5u + c.skew;
        for (int i = 0; i < total; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const float u = static_cast<int32_t>(noise) * (0.3f / 2147483648.0f);
            samples[i] = Cf32(u, 0.5f * u) + std::polar(0.2f, float(0.0123 * i));
        }
        Rig rig;
        rig.sw.SegmentCount = c.segments;
        ASSERT_TRUE(rig.ff1->ComputeSpectrum());  // builds, and empties the ring
        {
            std::lock_guard<TCriticalSection> lock(rig.sw.SampleWindowLock);
            const std::vector<Cf32> junk(4096, Cf32(0.9f, -0.9f));
            for (int k = 0; k < c.skew; k += 4096)
                rig.sw.SampleWindow.Append(junk.data(), std::min(4096, c.skew - k));
            rig.sw.SampleWindow.Append(samples.data(), total);
        }
        ASSERT_TRUE(rig.ff1->ComputeSpectrum());

        std::vector<std::complex<double>> folded(n);
        for (int i = 0; i < total; ++i) {
            const double a = 2.0 * std::numbers::pi * i / (total - 1);
            const double w = 0.355768 - 0.487396 * std::cos(a) + 0.144232 * std::cos(2 * a) -
                             0.012604 * std::cos(3 * a);
            folded[i % n] += w * std::complex<double>(samples[i]);
        }
        const auto& map = rig.sw.SpectrumMemory.PixelBin;
        for (int x = 0; x < 835; ++x) {
            const int bin = ((map[x] + rig.sw.FirstBin) % n + n) % n;
            std::complex<double> sum = 0.0;
            for (int i = 0; i < n; ++i) sum += folded[i] * turn[(int64_t(bin) * i) % n];
            const double level = std::clamp(
                20.0 * std::log10(0.8222 * std::abs(sum) / rig.sw.DbReference), -160.0, 0.0);
            ASSERT_NEAR(rig.LevelDb(x), level, 0.01)
                << c.segments << " segments, skew " << c.skew << ", column " << x;
        }
    }
}

TEST(DisplayFrame, AZoomChangeRebuildsThePlanAndClearsTheWindow) {
    Rig rig;
    ASSERT_TRUE(rig.Frame({{0.5, 0.0}}));
    rig.Feed({{0.5, 0.0}}, 65536);
    rig.SetZoom(4);
    ASSERT_TRUE(rig.ff1->ComputeSpectrum());
    EXPECT_EQ(rig.ff1->CurrentFFTSize, 8192);
    for (int x = 0; x < 835; ++x) ASSERT_EQ(rig.LevelDb(x), -160.0f) << x;
    // Half a window of new samples shows the tone again, weaker by the zeros still in it.
    rig.Feed({{0.5, 0.0}}, 8192);
    ASSERT_TRUE(rig.ff1->ComputeSpectrum());
    EXPECT_EQ(rig.PeakColumn(), 417);
    EXPECT_LT(rig.LevelDb(417), ToneLevelDb(0.5, 8192) - 3.0);
    // The averages of the bins carry across the change.
    EXPECT_GT(rig.sw.SpectrumMemory.BinAverage[0], 0.0f);
}

TEST(DisplayFrame, SizesThatCannotBePlannedMakeNoFrame) {
    for (int size : {0, 3000, 1024, 65536}) {
        Rig rig;
        {
            std::lock_guard<TCriticalSection> lock(rig.sw.TraceLock);
            rig.sw.FFTSize = size;
        }
        EXPECT_FALSE(rig.ff1->ComputeSpectrum()) << size;
        EXPECT_FALSE(rig.sw.NewFrame) << size;
        EXPECT_EQ(rig.ff1->CurrentFFTSize, 0) << size;
    }
    Rig rig;
    rig.sw.SegmentCount = 3;  // 3 x 32768 would not fit the sample window
    rig.SetZoom(16);
    EXPECT_FALSE(rig.ff1->ComputeSpectrum());
}

}  // namespace
