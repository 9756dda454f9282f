// The receiver state: the passband designer's limits and response, the first-use protocol, the
// ECSS carrier filters.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/Sdr.h"

using tvipp::Cf32;

namespace {

std::vector<Cf32> Design(TSDR& sdr, int mode, double high, double low) {
    std::vector<Cf32> spectrum(2048, Cf32(99, 99));
    EXPECT_TRUE(sdr.DesignPassband(mode, spectrum.data(), 2048, high, low, 11));
    return spectrum;
}

// Taps of a 2048-bin filter spectrum (direct inverse DFT), and their response at a frequency in
// Hz of the 24000 Hz audio rate, with the linear-phase delay of the 1537-tap filter removed.
std::vector<std::complex<double>> Taps(const std::vector<Cf32>& spectrum) {
    std::vector<std::complex<double>> taps(2048);
    for (int n = 0; n < 2048; ++n) {
        std::complex<double> acc = 0;
        for (int k = 0; k < 2048; ++k) {
            acc += std::complex<double>(spectrum[k]) * std::polar(1.0, 2.0 * M_PI * k * n / 2048.0);
        }
        taps[n] = acc / 2048.0;
    }
    return taps;
}

std::complex<double> ResponseAt(const std::vector<std::complex<double>>& taps, double hz) {
    std::complex<double> h = 0;
    for (int n = 0; n < 2048; ++n)
        h += taps[n] * std::polar(1.0, -2.0 * M_PI * hz / 24000.0 * (n - 768));
    return h;
}

TEST(DesignPassband, EdgeLimits) {
    // Each pair must give the very same filter: the first is limited into the second.
    struct Case {
        const char* what;
        int mode;
        double high, low, limitedHigh, limitedLow;
    };
    const Case cases[] = {
        {"high edge above 0.499", 5, 0.4999, 0.01, 0.499, 0.01},
        {"far above the band", 5, 7.5, 0.01, 0.499, 0.01},
        {"low at the high edge: 2.4 Hz band", 5, 0.1, 0.1, 0.1001, 0.1},
        {"low above high", 4, 0.05, 0.2, 0.2001, 0.2},
        {"negative CW low edge", 6, 0.06, -0.02, 0.06, 0.001},
        {"high below 0.002", 5, 0.0005, -1.0, 0.002, 0.001},
        {"AM low-pass ignores low", 1, 0.6, 0.3, 0.499, 0.001},
        {"low edge far above the band", 5, 0.1, 3.0, 0.499, 0.4989},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSDR a, b;
        const auto got = Design(a, c.mode, c.high, c.low);
        const auto want = Design(b, c.mode, c.limitedHigh, c.limitedLow);
        for (int k = 0; k < 2048; ++k) ASSERT_EQ(got[k], want[k]) << k;
    }
}

TEST(DesignPassband, TapsAreHTimesOneMinusJWithUnityGain) {
    TSDR sdr;
    // USB 300 .. 2700 Hz: a band-pass; in the band the gain is |1 - j| = sqrt(2) at -45 degrees.
    const auto usb = Taps(Design(sdr, 5, 2700.0 / 24000, 300.0 / 24000));
    const auto mid = ResponseAt(usb, 1500.0);
    EXPECT_NEAR(std::abs(mid), std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(std::arg(mid), -M_PI / 4, 1e-3);
    // Real taps: the band-pass is the same on both sides of 0 Hz (the demodulators pick the
    // sideband); outside the band it is closed.
    EXPECT_NEAR(std::abs(ResponseAt(usb, -1500.0)), std::sqrt(2.0), 1e-3);
    EXPECT_LT(std::abs(ResponseAt(usb, 150.0)), 1e-3);
    EXPECT_LT(std::abs(ResponseAt(usb, 3300.0)), 1e-3);
    // 1537 taps, the rest of the 2048 zero, imaginary part = -real part.
    for (int n = 0; n < 2048; ++n) {
        if (n >= 1537) {
            ASSERT_LT(std::abs(usb[n]), 1e-6) << n;
        }
        ASSERT_NEAR(usb[n].imag(), -usb[n].real(), 1e-6) << n;
    }
    // AM: a low-pass, both sides of the carrier.
    const auto am = Taps(Design(sdr, 1, 4000.0 / 24000, 0.001));
    EXPECT_NEAR(std::abs(ResponseAt(am, -2000.0)), std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(std::abs(ResponseAt(am, 0.0)), std::sqrt(2.0), 1e-3);
    EXPECT_LT(std::abs(ResponseAt(am, 4600.0)), 1e-3);
}

TEST(DesignPassband, RefusesOtherSizes) {
    TSDR sdr;
    std::vector<Cf32> spectrum(4096, Cf32(5, 5));
    EXPECT_FALSE(sdr.DesignPassband(ModeUSB, spectrum.data(), 4096, 0.1, 0.01, 12));
    EXPECT_FALSE(sdr.DesignPassband(ModeUSB, spectrum.data(), 2048, 0.1, 0.01, 12));
    EXPECT_EQ(spectrum[0], Cf32(5, 5));
}

TEST(DemodProtocol, FirstUseThenRedesignOnTheFlag) {
    TSDR sdr;
    tvipp::FftPlan fft;
    TDemodStart start;
    sdr.InitPending[4] = true;
    ASSERT_TRUE(BeginDemodBlock(sdr.InitPending[4], false, fft, start));
    EXPECT_TRUE(start.firstBlock);
    EXPECT_TRUE(start.redesign);  // the first block designs, flag or not
    EXPECT_TRUE(fft.Valid());     // made here for a caller that did not prepare
    EXPECT_FALSE(sdr.InitPending[4]);
    ASSERT_TRUE(BeginDemodBlock(sdr.InitPending[4], false, fft, start));
    EXPECT_FALSE(start.firstBlock);
    EXPECT_FALSE(start.redesign);
    sdr.InitPending[5] = true;  // another mode's first use is not ours
    ASSERT_TRUE(BeginDemodBlock(sdr.InitPending[4], false, fft, start));
    EXPECT_FALSE(start.firstBlock);
    ASSERT_TRUE(BeginDemodBlock(sdr.InitPending[4], true, fft, start));
    EXPECT_TRUE(start.redesign);
}

TEST(TSDR, CarrierFiltersPassDCWithTheOnePlusJForm) {
    TSDR sdr;
    std::vector<Cf32> dc(512, Cf32(1, 0)), out(512);
    for (auto* filter : {&sdr.CarrierWide, &sdr.CarrierNarrow}) {
        filter->Process(dc.data(), out.data(), 512);
        // After the full 512-tap history the DC gain is 1 x (1 + j).
        EXPECT_NEAR(out[511].real(), 1.0f, 1e-4f);
        EXPECT_NEAR(out[511].imag(), 1.0f, 1e-4f);
    }
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(sdr.CarrierWideTaps[i].real(), sdr.CarrierWideTaps[i].imag());
    }
    // The narrow filter (24 Hz) rejects what the wide one (1200 Hz) passes.
    std::vector<Cf32> tone(512);
    for (int n = 0; n < 512; ++n)
        tone[n] = std::polar(1.0f, static_cast<float>(2 * M_PI * 600.0 * n / 24000.0));
    TSDR fresh;
    std::vector<Cf32> wide(512), narrow(512);
    fresh.CarrierWide.Process(tone.data(), wide.data(), 512);
    fresh.CarrierNarrow.Process(tone.data(), narrow.data(), 512);
    EXPECT_GT(std::abs(wide[511]), 0.9f);
    EXPECT_LT(std::abs(narrow[511]), 0.05f);
}

}  // namespace
