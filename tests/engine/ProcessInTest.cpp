// The block chain: conditioning, the display copy, the baseband shift and its tuning rules,
// chain restarts, the demodulator dispatch and the output stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "display/SWF.h"
#include "engine/OutputStage.h"
#include "tests/support/ChainRig.h"

using tvipp::Cf32;

namespace {

// The latest `count` samples of the display's sample window, oldest first.
std::vector<Cf32> Window(TChainRig& rig, int count) {
    std::vector<Cf32> w(count);
    std::lock_guard<TCriticalSection> lock(rig.sw.SampleWindowLock);
    rig.sw.SampleWindow.CopyLatest(w.data(), count);
    return w;
}

std::vector<int32_t> Ramp(int start, int step) {
    std::vector<int32_t> v(512);
    for (int n = 0; n < 512; ++n) v[n] = (start + step * n) * 256;  // 16-bit sample << 8
    return v;
}

TEST(ProcessBlock, ConversionAndBalance) {
    struct Case {
        float skew, qmult;
    };
    for (const Case c :
         {Case{0.0f, 1.0f}, Case{0.125f, 1.0f}, Case{0.0f, 0.75f}, Case{-0.25f, 1.5f}}) {
        SCOPED_TRACE(testing::Message() << c.skew << " " << c.qmult);
        TChainRig rig;
        rig.sdr.Skew = c.skew;
        rig.sdr.Qmult = c.qmult;
        const auto i = Ramp(-20000, 77), q = Ramp(31000, -101);
        rig.Process(i, q);
        const auto w = Window(rig, 512);
        for (int n = 0; n < 512; ++n) {
            float fi = static_cast<float>(i[n]) * 1.1920929e-7f;
            float fq = static_cast<float>(q[n]) * 1.1920929e-7f;
            if (c.skew != 0.0f) fi += c.skew * fq;
            if (c.qmult != 1.0f) fq *= c.qmult;
            // With the defaults nothing is computed: the samples are bit-exact.
            ASSERT_EQ(w[n].real(), fi) << n;
            ASSERT_EQ(w[n].imag(), fq) << n;
        }
    }
}

TEST(ProcessBlock, DCRemovalDecaysWithThePole) {
    TChainRig rig;
    rig.sw.AutoDC = true;
    const std::vector<int32_t> dc(512, 4096 * 256), zero(512, 0);
    for (int b = 0; b < 4; ++b) rig.Process(dc, zero);
    const auto w = Window(rig, 2048);
    const double x = 4096 * 256 * 1.1920929e-7;
    // Output n of a step is x 0.998^n: 1/e after about 500 samples, carried across blocks.
    for (int n : {0, 1, 100, 511, 512, 1000, 2047}) {
        EXPECT_NEAR(w[n].real(), x * std::pow(0.998, n), 2e-5) << n;
        EXPECT_EQ(w[n].imag(), 0.0f);
    }
    EXPECT_NEAR(w[500].real() / x, std::exp(-1.0), 0.002);
    // A restart clears the states: the step starts again from x.
    rig.sw.RestartChain = true;
    rig.Process(dc, zero);
    EXPECT_NEAR(Window(rig, 512)[0].real(), x, 1e-6);
}

TEST(ProcessBlock, SampleWindowHoldsTheLatestBlocksOldestFirst) {
    TChainRig rig;
    rig.sw.FFTSize = 32768;
    for (int b = 0; b < 130; ++b)
        rig.Process(std::vector<int32_t>(512, b * 256), std::vector<int32_t>(512, 0));
    const int w = rig.sw.SegmentCount * rig.sw.FFTSize;
    const auto win = Window(rig, w);
    for (int k = 0; k < w; k += 512) {
        const int block = 130 - w / 512 + k / 512;
        ASSERT_EQ(win[k].real(), static_cast<float>(block * 256) * 1.1920929e-7f) << k;
    }
}

// The shift multiplies by exp(-j 2 pi f n / 192000) with the phase carried from block to block.
TEST(ShiftToBaseband, MatchesTheAnalyticMixerAcrossBlocks) {
    struct Case {
        int mode;
        double offsetHz;
        float pitch;
    };
    for (const Case c : {Case{5, 1000.0, 600}, Case{4, -2500.5, 600}, Case{6, 3000.0, 700},
                         Case{1, 0.0, 600}, Case{5, 95999.0, 600}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.offsetHz);
        TChainRig rig;
        rig.sdr.Mode = c.mode;
        rig.sdr.CWPitch = c.pitch;
        rig.sdr.TunedFreq = rig.pll + c.offsetHz;
        const double f = c.offsetHz - (c.mode == 6 ? c.pitch : 0.0f);
        std::vector<Cf32> in(512, Cf32(0.5f, -0.25f)), out(512);
        for (int b = 0; b < 5; ++b) {
            rig.Chain().ShiftToBaseband(in.data(), out.data());
            for (int n = 0; n < 512; ++n) {
                const double t = static_cast<double>(b * 512 + n);
                const std::complex<double> want = std::complex<double>(0.5, -0.25) *
                                                  std::polar(1.0, -2.0 * M_PI * f * t / 192000.0);
                ASSERT_NEAR(out[n].real(), want.real(), 2e-6) << b << " " << n;
                ASSERT_NEAR(out[n].imag(), want.imag(), 2e-6) << b << " " << n;
            }
        }
        EXPECT_FLOAT_EQ(rig.sw.ShiftOffset, static_cast<float>(c.offsetHz));
    }
}

TEST(ShiftToBaseband, TuningRules) {
    std::vector<Cf32> in(512), out(512);
    {  // ZAP snaps to the display peak in CW only, and is cleared in every mode.
        for (int mode : {6, 5}) {
            TChainRig rig;
            rig.sdr.Mode = mode;
            rig.sw.ViewLeftFreq = 144900000;
            rig.sw.HzPerPixel = 100.0;
            rig.sdr.PeakPixel = 250;
            rig.sdr.PeakLevel = 80.0f;
            rig.main.ZapPending = true;
            rig.Chain().ShiftToBaseband(in.data(), out.data());
            EXPECT_FALSE(rig.main.ZapPending);
            if (mode == 6) {
                EXPECT_EQ(rig.sdr.TunedFreq, 144925000.0);
                EXPECT_EQ(rig.sdr.PeakLevel, 0.0f);
            } else {
                EXPECT_EQ(rig.sdr.TunedFreq, 145000000.0);
                EXPECT_EQ(rig.sdr.PeakLevel, 80.0f);
            }
        }
    }
    {  // ECSS: the carrier error follows the tuned frequency except for 300 blocks after a retune.
        TChainRig rig;
        rig.sdr.Mode = 2;
        rig.sdr.CarrierError = 0.5f;
        rig.main.EcssHold = 300;
        for (int b = 0; b < 300; ++b) rig.Chain().ShiftToBaseband(in.data(), out.data());
        EXPECT_EQ(rig.sdr.TunedFreq, 145000000.0);
        EXPECT_EQ(rig.main.EcssHold, 0);
        for (int b = 0; b < 4; ++b) rig.Chain().ShiftToBaseband(in.data(), out.data());
        EXPECT_EQ(rig.sdr.TunedFreq, 145000002.0);
        EXPECT_EQ(rig.main.EcssHold, 0);
    }
    {  // Other modes never follow the carrier.
        TChainRig rig;
        rig.sdr.Mode = 5;
        rig.sdr.CarrierError = 0.5f;
        for (int b = 0; b < 4; ++b) rig.Chain().ShiftToBaseband(in.data(), out.data());
        EXPECT_EQ(rig.sdr.TunedFreq, 145000000.0);
    }
    {  // A change of the rounded offset marks the display and requests a redesign.
        TChainRig rig;
        rig.sw.ViewLeftFreq = 144904000;
        rig.sw.HzPerPixel = 187.5;
        rig.Chain().ShiftToBaseband(in.data(), out.data());
        rig.sw.PassbandChanged[5] = false;
        rig.sdr.TunedFreq = 145000000.4;  // rounds to the same offset
        rig.Chain().ShiftToBaseband(in.data(), out.data());
        EXPECT_FALSE(rig.main.FreqDisplayDirty);
        EXPECT_FALSE(rig.sw.PassbandChanged[5]);
        rig.sdr.TunedFreq = 145001000.0;
        rig.Chain().ShiftToBaseband(in.data(), out.data());
        EXPECT_TRUE(rig.main.FreqDisplayDirty);
        EXPECT_TRUE(rig.sw.PassbandChanged[5]);
        EXPECT_EQ(rig.sw.TunedPixel, static_cast<int>((145001000.0 - 144904000) / 187.5 + 0.5));
    }
}

TEST(ShiftToBaseband, AbsurdTuningStaysDefined) {
    // Tuned frequencies far outside the band, and a plot without width, must neither index out
    // of range nor turn into undefined conversions.
    for (double tuned : {-1e12, 1e12, 5e9, 0.0}) {
        TChainRig rig;
        rig.sdr.TunedFreq = tuned;
        rig.sw.HzPerPixel = tuned == 0.0 ? 0.0 : 1e-9;
        std::vector<Cf32> in(512, Cf32(1, 0)), out(512);
        rig.Chain().ShiftToBaseband(in.data(), out.data());
        for (Cf32 v : out) ASSERT_NEAR(std::abs(v), 1.0f, 1e-5f);
    }
}

TEST(ProcessBlock, RestartThenFirstAudioOnTheTwelfthBlock) {
    TChainRig rig;
    rig.sdr.CarrierError = 3.0f;
    rig.sdr.ShiftPhase = 1.0;
    const std::vector<int32_t> zero(512, 0);
    for (int b = 1; b <= 11; ++b) {
        EXPECT_FALSE(rig.Process(zero, zero)) << b;
        EXPECT_FALSE(rig.sw.RestartChain);
    }
    EXPECT_EQ(rig.sdr.ShiftPhase, 0.0);
    EXPECT_TRUE(rig.Process(zero, zero));
    EXPECT_EQ(rig.sdr.CarrierError, 0.0f);  // USB: no carrier tracking
    // First use of the USB demodulator: its flags are served and its filter designed.
    EXPECT_FALSE(rig.sdr.InitPending[5]);
    EXPECT_FALSE(rig.sw.PassbandChanged[5]);
    EXPECT_TRUE(rig.sdr.InitPending[4]);
    EXPECT_TRUE(rig.sdr.USBFft.Valid());
}

// 16-bit I/Q of a tone at offsetHz from the dongle frequency, amplitude in 16-bit units.
struct ToneSource {
    double offsetHz, amplitude;
    long long n = 0;
    void Next(std::vector<int32_t>& i, std::vector<int32_t>& q) {
        for (int k = 0; k < 512; ++k, ++n) {
            const double ph = 2.0 * M_PI * offsetHz * static_cast<double>(n) / 192000.0;
            i[k] = static_cast<int32_t>(std::lround(amplitude * std::cos(ph))) * 256;
            q[k] = static_cast<int32_t>(std::lround(amplitude * std::sin(ph))) * 256;
        }
    }
};

TEST(ProcessBlock, ToneLeavesTheDecimatorAtItsOffsetFromTheTunedFrequency) {
    // Tuned 7 kHz above the dongle; tones f Hz from the tuned frequency come out at +f Hz with
    // the x 2 (two c(1 + j) stages) of the filters.
    for (double f : {1500.0, -2000.0, 4000.0}) {
        SCOPED_TRACE(f);
        TChainRig rig;
        rig.main.RateLock = true;
        rig.sdr.TunedFreq = rig.pll + 7000.0;
        ToneSource src{7000.0 + f, 8000.0};
        std::vector<int32_t> i(512), q(512);
        std::vector<Cf32> y;
        int produced = 0;
        while (y.size() < 2048) {
            src.Next(i, q);
            if (rig.Process(i, q) && ++produced > 3) {
                const Cf32* d = rig.Chain().DemodHistory.data() + 1536;
                y.insert(y.end(), d, d + 512);
            }
        }
        std::complex<double> at = 0.0;
        double total = 0.0;
        for (size_t n = 0; n < y.size(); ++n) {
            at += std::complex<double>(y[n]) * std::polar(1.0, -2.0 * M_PI * f * n / 24000.0);
            total += std::norm(std::complex<double>(y[n]));
        }
        at /= static_cast<double>(y.size());
        total /= static_cast<double>(y.size());
        const double input = 8000.0 / 32768.0;
        EXPECT_NEAR(20.0 * std::log10(std::abs(at) / (2.0 * input)), 0.0, 0.6);
        EXPECT_GT(std::norm(at) / total, 0.999);  // all of the power sits at +f
    }
}

TEST(ProcessBlock, ModesOutsideOneToSixProduceNothing) {
    for (int mode : {0, 7, -1, 99}) {
        SCOPED_TRACE(mode);
        TChainRig rig;
        rig.left.assign(512, -7);
        rig.sdr.Mode = mode;
        rig.sdr.PostLast = 0.25f;
        const std::vector<int32_t> zero(512, 0);
        for (int b = 0; b < 24; ++b) EXPECT_FALSE(rig.Process(zero, zero));
        for (int m = 1; m <= 7; ++m) {
            EXPECT_TRUE(rig.sdr.InitPending[m]) << m;
            EXPECT_TRUE(rig.sw.PassbandChanged[m]) << m;
        }
        EXPECT_EQ(rig.sdr.PostLast, 0.25f);
        for (int k = 0; k < 2048; ++k) ASSERT_EQ(rig.sdr.AMFilter[k], Cf32(0.0f, 0.0f)) << k;
        EXPECT_EQ(rig.left[0], -7);  // nothing written
    }
}

TEST(ProcessBlock, DemodulatorDispatch) {
    // Which demodulators run shows in which first-use flags get served.
    struct Case {
        int mode;
        int sideband;
        bool locked;
        std::vector<int> served;
    };
    const Case cases[] = {
        {1, 0, false, {1}},   {2, 0, false, {1}},  // ECSS without lock is AM
        {2, 0, true, {4, 5}}, {2, 1, true, {4}},  {2, 2, true, {5}},  {3, 0, false, {3}},
        {4, 0, false, {4}},   {5, 0, false, {5}}, {6, 0, false, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.sideband << " " << c.locked);
        TChainRig rig;
        rig.sdr.Mode = c.mode;
        rig.main.EcssSideband = c.sideband;
        rig.sdr.CarrierLocked = c.locked;
        rig.main.VolumeLevel = 50.0f;
        // Silence has a constant phase, on which the carrier tracker locks; ECSS stays unlocked
        // on a carrier 600 Hz off.
        std::vector<int32_t> i(512, 0), q(512, 0);
        int produced = 0;
        for (int b = 0; b < 12; ++b) {
            if (c.mode == 2 && !c.locked) {
                for (int n = 0; n < 512; ++n) {
                    const double phase = 2.0 * M_PI * 600.0 * (b * 512 + n) / 192000.0;
                    i[n] = static_cast<int32_t>(std::lround(8000.0 * std::cos(phase))) * 256;
                    q[n] = static_cast<int32_t>(std::lround(8000.0 * std::sin(phase))) * 256;
                }
            }
            produced += rig.Process(i, q);
        }
        EXPECT_EQ(produced, 1);
        for (int m = 1; m <= 6; ++m) {
            const bool served = std::find(c.served.begin(), c.served.end(), m) != c.served.end();
            EXPECT_EQ(!rig.sdr.InitPending[m], served) << m;
        }
    }
}

TEST(ProcessBlock, RedesignOnTheFlagOfTheMode) {
    TChainRig rig;
    rig.sdr.Mode = 5;
    rig.sdr.PassLow = 300;
    rig.sdr.PassHigh = 2700;
    const std::vector<int32_t> zero(512, 0);
    int produced = 0;
    while (produced < 1) produced += rig.Process(zero, zero);
    const auto bin = [&](double hz) {  // response of the USB filter at hz
        return std::abs(
            std::complex<double>(rig.sdr.USBFilter[static_cast<int>(hz / 24000.0 * 2048)]));
    };
    EXPECT_NEAR(bin(1500), std::sqrt(2.0), 0.02);
    EXPECT_LT(bin(3500), 1e-3);
    // A new edge without the flag is not seen; with the flag it is, on the next block.
    rig.sdr.PassHigh = 4000;
    while (produced < 2) produced += rig.Process(zero, zero);
    EXPECT_LT(bin(3500), 1e-3);
    rig.sw.PassbandChanged[5] = true;
    while (produced < 3) produced += rig.Process(zero, zero);
    EXPECT_NEAR(bin(3500), std::sqrt(2.0), 0.02);
    EXPECT_FALSE(rig.sw.PassbandChanged[5]);
}

TEST(OutputStage, VolumeMuteClipAndRounding) {
    struct Case {
        float volume;
        bool fm, muted;
        float in;
        int32_t out;
    };
    const Case cases[] = {
        {0.0f, false, false, 0.5f, 0},
        {99.0f, false, true, 0.5f, 0},
        {99.0f, false, false, 0.1f, static_cast<int32_t>(std::lrint(0.3 * 8388607.0))},
        {99.0f, true, false, 0.1f, static_cast<int32_t>(std::lrint(0.9 * 8388607.0))},
        {99.0f, false, false, 0.5f, 8388607},  // 1.5 x full scale: clipped
        {99.0f, false, false, -0.5f, -8388607},
        {99.0f, false, false, -2.6f / 3.0f / 8388607.0f, -3},  // to nearest, not toward zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.volume << " " << c.fm << " " << c.muted << " " << c.in);
        std::vector<float> audio(512, c.in);
        std::vector<int32_t> l(512), r(512);
        RunOutputStage(audio.data(), 512, OutputGain(c.volume, c.fm, c.muted), l.data(), r.data());
        EXPECT_EQ(l[0], c.out);
        EXPECT_EQ(r[511], c.out);
        EXPECT_EQ(l[0] >> 8, c.out >> 8);
    }
    EXPECT_FLOAT_EQ(OutputGain(99.0f, false, false), 3.0f);
    EXPECT_FLOAT_EQ(OutputGain(99.0f, true, false), 9.0f);
    EXPECT_GT(OutputGain(100.0f, false, false), 3.0f);
    // Full scale after the clip goes to the sound card as 32767.
    EXPECT_EQ(8388607 >> 8, 32767);
}

}  // namespace
