// The shared test signals: frequencies, levels, continuity across pieces, conversion to blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tools/iqsignals/IqSignals.h"

using namespace iqsignals;

namespace {

// Verifies the signal generator by measuring its output rather than its settings. Signal fills in
// the fields common to the kinds, and each test adds those its kind needs. Steady tones are
// measured with Line, one frequency at a time; FM, keying, impulses and noise are checked sample
// by sample or by mean power. The last test covers what callers that work in blocks rely on:
// generation in pieces and conversion to integers.
TIqSignal Signal(TIqKind kind, double offsetHz, double levelDbfs) {
    TIqSignal s;
    s.Kind = kind, s.OffsetHz = offsetHz, s.LevelDbfs = levelDbfs;
    return s;
}

// Correlation of x with exp(j 2 pi hz n / fs): the complex amplitude of that line.
std::complex<double> Line(const std::vector<std::complex<float>>& x, double hz) {
    std::complex<double> acc = 0;
    // Over one second of samples, lines at different whole hertz cancel exactly, so a neighbouring
    // tone does not leak into the result.
    for (std::size_t n = 0; n < x.size(); ++n)
        acc += std::complex<double>(x[n]) * std::polar(1.0, -2 * M_PI * hz * n / SampleRateHz);
    return acc / static_cast<double>(x.size());
}

TEST(IqSignals, LinesAtTheirOffsetsAndLevels) {
    struct Case {
        const char* what;
        TIqSignal signal;
        std::vector<std::pair<double, double>> lines;  // Hz, amplitude
    };
    // The level applies to each tone, not to their sum: -20 dBFS gives amplitude 0.1 for both.
    TIqSignal usb = Signal(TIqKind::TwoTone, 10000.0, -20.0);
    usb.AudioHz = 700.0, usb.Audio2Hz = 1900.0;
    TIqSignal lsb = usb;
    lsb.LowerSideband = true;
    // Each AM sideband has carrier * depth / 2, here 0.5 * 0.5 / 2 = 0.125.
    TIqSignal am = Signal(TIqKind::AM, -5000.0, -6.0206);
    am.AudioHz = 1000.0, am.Depth = 0.5;
    const Case cases[] = {
        {"carrier", Signal(TIqKind::Carrier, 1234.0, -6.0206), {{1234.0, 0.5}, {-1234.0, 0.0}}},
        {"USB two-tone", usb, {{10700.0, 0.1}, {11900.0, 0.1}, {9300.0, 0.0}}},
        {"LSB two-tone", lsb, {{9300.0, 0.1}, {8100.0, 0.1}, {10700.0, 0.0}}},
        {"AM", am, {{-5000.0, 0.5}, {-4000.0, 0.125}, {-6000.0, 0.125}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto x = GenerateIq({c.signal}, 192000);
        for (const auto& [hz, amplitude] : c.lines)
            EXPECT_NEAR(std::abs(Line(x, hz)), amplitude, 2e-4) << hz;
    }
}

TEST(IqSignals, FmCwImpulsesAndNoise) {
    TIqSignal fm = Signal(TIqKind::FM, 0.0, 0.0);
    fm.AudioHz = 1000.0, fm.DeviationHz = 2500.0;
    const auto f = GenerateIq({fm}, 1920);
    // The phase step between two samples is the mean frequency over that interval, hence the
    // comparison at n - 0.5. At 2500 Hz deviation a step is at most about 0.08 rad, so arg cannot
    // wrap.
    for (std::size_t n = 1; n < f.size(); ++n) {
        const double step =
            std::arg(std::complex<double>(f[n]) * std::conj(std::complex<double>(f[n - 1])));
        const double hz = step * SampleRateHz / (2 * M_PI);
        ASSERT_NEAR(hz, 2500.0 * std::sin(2 * M_PI * 1000.0 * (n - 0.5) / SampleRateHz), 2.0) << n;
        ASSERT_NEAR(std::abs(f[n]), 1.0, 1e-6);
    }
    TIqSignal cw = Signal(TIqKind::CW, 0.0, 0.0);
    // At 192000 samples/s the edge takes 192 samples, which puts its middle at 96, and a period of
    // 0.021 s takes 4032.
    cw.OnSeconds = 0.01, cw.OffSeconds = 0.01, cw.EdgeSeconds = 0.001;
    const auto k = GenerateIq({cw}, 7680);            // two periods of 0.021 s and a bit
    EXPECT_NEAR(std::abs(k[96]), 0.5, 1e-3);          // half way up the first edge
    EXPECT_NEAR(std::abs(k[1000]), 1.0, 1e-6);        // on
    EXPECT_NEAR(std::abs(k[3000]), 0.0, 1e-6);        // off
    EXPECT_NEAR(std::abs(k[4032 + 500]), 1.0, 1e-6);  // on again in the second period
    TIqSignal clicks = Signal(TIqKind::Impulses, 0.0, 0.0);
    // 1000 per second means one impulse every 192 samples: 5, 197, 389 and so on.
    clicks.RatePerSecond = 1000.0, clicks.FirstSample = 5;
    const auto c = GenerateIq({clicks}, 1000);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(std::abs(c[n]), (n >= 5 && (n - 5) % 192 == 0) ? 1.0f : 0.0f) << n;
    const auto w = GenerateIq({Signal(TIqKind::Noise, 0.0, -20.0)}, 100000);
    double power = 0.0;
    for (const auto& v : w) power += std::norm(std::complex<double>(v));
    EXPECT_NEAR(10 * std::log10(power / w.size()), -20.0, 0.1);
}

TEST(IqSignals, PiecesEqualOneCallAndBlocksRoundAndClip) {
    TIqSignal a = Signal(TIqKind::Noise, 0.0, -30.0);
    TIqSignal b = Signal(TIqKind::FM, 3000.0, -10.0);
    const auto whole = GenerateIq({a, b}, 3000);
    // Noise and FM both carry state from sample to sample, so a restart at the seam would show.
    // Exact equality also needs the noise to begin identically in every generator.
    TIqGenerator pieces({a, b});
    std::vector<std::complex<float>> part(3000);
    pieces.Generate(part.data(), 1001);
    pieces.Generate(part.data() + 1001, 1999);
    EXPECT_EQ(part, whole);
    EXPECT_EQ(pieces.Position(), 3000);

    // Samples are scaled by 32767, rounded, clipped to 16 bits and multiplied by 256. The third
    // value scales to about 2.5 and must give 2, where rounding halves upwards would give 3.
    const std::vector<std::complex<float>> x = {
        {0.5f, -0.5f}, {1.5f, -1.5f}, {1.0f / 32767.0f * 2.5f, 0.0f}};
    std::vector<int32_t> i(3), q(3);
    ToIqBlocks(x.data(), 3, i.data(), q.data());
    EXPECT_EQ(i[0], 16384 * 256);  // 16383.5 rounds to even
    EXPECT_EQ(q[0], -16384 * 256);
    EXPECT_EQ(i[1], 32767 * 256);  // clipped
    EXPECT_EQ(q[1], -32768 * 256);
    EXPECT_EQ(i[2], 2 * 256);
}

}  // namespace
