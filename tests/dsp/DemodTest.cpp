// The demodulators' first-use and redesign protocol, their exact cases, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DemodRig.h"
#include "dsp/Blankers.h"
#include "tests/support/Spectra.h"

using tvipp::Cf32;

namespace {

using testsupport::Designed;
using testsupport::Equal;

// Locks the ECSS tracker on a carrier at 0 Hz.
void Lock(TDemodRig& rig) {
    for (long b = 0; b < 40 && !rig.sdr.CarrierLocked; ++b)
        ASSERT_TRUE(rig.Block(TDemodRig::Tone(0.0, 0.5, b).data()));
    ASSERT_TRUE(rig.sdr.CarrierLocked);
}

TEST(DemodProtocol, FirstUseCreatesTheContextDesignsAndKeepsTheAgcPeak) {
    TDemodRig rig(ModeUSB);
    for (auto& f : rig.flags) f = false;
    rig.sdr.DemodUSB.Sum.Sum = 5.0f;
    ASSERT_TRUE(rig.Block(TDemodRig::Tone(1000.0, 0.0, 0).data()));
    EXPECT_FALSE(rig.sdr.InitPending[ModeUSB]);
    EXPECT_TRUE(rig.sdr.InitPending[ModeLSB]);
    EXPECT_TRUE(rig.sdr.USBFft.Valid());
    EXPECT_FALSE(rig.flags[ModeUSB]);  // set by the first use, cleared by the design
    EXPECT_TRUE(Equal(rig.sdr.USBFilter, Designed(ModeUSB, 2800.0 / 24000, 220.0 / 24000)));
    EXPECT_FLOAT_EQ(rig.sdr.PostPole,
                    static_cast<float>(std::exp(-2 * M_PI * 0.7 * 2800.0 / 24000)));
    EXPECT_FLOAT_EQ(rig.sdr.PostGain, 1.0f - rig.sdr.PostPole);
    EXPECT_EQ(rig.sdr.DemodUSB.Sum.Sum, 0.0f);  // S-meter feed reset on first use
    EXPECT_FLOAT_EQ(rig.sdr.DemodUSB.Agc.State.Peak,
                    0.02f * std::pow(0.9999f, 512.0f));  // peak kept
    // A passband change is picked up by the next block through the flag.
    rig.sdr.PassHigh = 2400;
    rig.flags[ModeUSB] = true;
    ASSERT_TRUE(rig.Block(TDemodRig::Tone(1000.0, 0.0, 1).data()));
    EXPECT_TRUE(Equal(rig.sdr.USBFilter, Designed(ModeUSB, 2400.0 / 24000, 220.0 / 24000)));
    EXPECT_FALSE(rig.flags[ModeUSB]);
}

TEST(DemodProtocol, EcssUnlockedIsAmWithTheAmFlagAndItsBandPass) {
    TDemodRig rig(ModeECSS);
    rig.flags[ModeAM] = false;  // the first use sets it again
    // Noise, no carrier. (Digital silence has a constant phase and so "locks".)
    ASSERT_TRUE(rig.Block(TDemodRig::Noise(0.1, 0).data()));
    EXPECT_FALSE(rig.sdr.CarrierLocked);
    EXPECT_FALSE(rig.sdr.InitPending[ModeAM]);
    EXPECT_TRUE(rig.sdr.InitPending[ModeUSB]);
    EXPECT_FALSE(rig.flags[ModeAM]);
    EXPECT_TRUE(rig.flags[ModeECSS]);  // untouched by DemodAM
    // Designed while Mode is 2: a band-pass from 24 Hz, not the AM low-pass.
    EXPECT_TRUE(Equal(rig.sdr.AMFilter, Designed(ModeECSS, 0.25, 0.001)));
    // A later ECSS passband change does not redesign the AM filter.
    rig.sdr.PassHigh = 3000;
    rig.flags[ModeECSS] = true;
    ASSERT_TRUE(rig.Block(TDemodRig::Noise(0.1, 1).data()));
    EXPECT_FALSE(rig.sdr.CarrierLocked);
    EXPECT_TRUE(Equal(rig.sdr.AMFilter, Designed(ModeECSS, 0.25, 0.001)));
}

TEST(DemodProtocol, EcssBothSidebandsDesignBothAndClearTheFlagOnce) {
    TDemodRig rig(ModeECSS);
    Lock(rig);
    EXPECT_FALSE(rig.flags[ModeECSS]);
    const auto ecss = Designed(ModeECSS, 0.25, 130.0 / 24000);
    EXPECT_TRUE(Equal(rig.sdr.USBFilter, ecss));
    EXPECT_TRUE(Equal(rig.sdr.LSBFilter, ecss));
    EXPECT_FLOAT_EQ(rig.sdr.PostPole, static_cast<float>(std::exp(-2 * M_PI * 0.7 * 0.25)));
    // The flag again: both redesign, and it is clear after the block.
    rig.sdr.PassHigh = 4800;
    rig.flags[ModeECSS] = true;
    ASSERT_TRUE(rig.Block(TDemodRig::Tone(0.0, 0.5, 100).data()));
    const auto narrower = Designed(ModeECSS, 0.2, 130.0 / 24000);
    EXPECT_TRUE(Equal(rig.sdr.USBFilter, narrower));
    EXPECT_TRUE(Equal(rig.sdr.LSBFilter, narrower));
    EXPECT_FALSE(rig.flags[ModeECSS]);
}

TEST(DemodProtocol, ASidebandThatSatOutKeepsNoStaleBand) {
    // USB used in USB mode, then ECSS on the lower sideband only while its passband changes:
    // switching to the upper sideband (no flag is set by the switch) must not demodulate with
    // the USB-mode band.
    TDemodRig rig(ModeUSB);
    ASSERT_TRUE(rig.Block(TDemodRig::Tone(0.0, 0.5, 0).data()));
    rig.sdr.Mode = ModeECSS;
    rig.sdr.PassLow = 130, rig.sdr.PassHigh = 6000;
    rig.flags[ModeECSS] = true;
    rig.context.EcssSideband = 1;
    Lock(rig);
    EXPECT_TRUE(Equal(rig.sdr.USBFilter, Designed(ModeUSB, 2800.0 / 24000, 220.0 / 24000)));
    rig.context.EcssSideband = 2;
    ASSERT_TRUE(rig.Block(TDemodRig::Tone(0.0, 0.5, 50).data()));
    EXPECT_TRUE(Equal(rig.sdr.USBFilter, Designed(ModeECSS, 0.25, 130.0 / 24000)));
}

TEST(DemodProtocol, CwDesignsAroundThePitchAndTheResonator) {
    TDemodRig rig(ModeCW);
    rig.sdr.PeakRadius = 0.97;
    ASSERT_TRUE(rig.Block(TDemodRig::Tone(600.0, 0.1, 0).data()));
    EXPECT_TRUE(Equal(rig.sdr.CWFilter, Designed(ModeCW, 850.0 / 24000, 350.0 / 24000)));
    TSDR reference;
    reference.PeakRadius = 0.97;
    reference.CWPitch = 600.0f;
    DesignCWPeak(reference);
    EXPECT_EQ(rig.sdr.PeakA1, reference.PeakA1);
    EXPECT_EQ(rig.sdr.PeakGain, reference.PeakGain);
}

TEST(DemodFM, SilenceIsExactlyZeroAndACarrierIsRemoved) {
    TDemodRig silent(ModeFM);
    for (long b = 0; b < 8; ++b) {
        ASSERT_TRUE(silent.Block(TDemodRig::Tone(0.0, 0.0, b).data()));
        for (float a : silent.audio) ASSERT_EQ(a, 0.0f);
    }
    // An unmodulated carrier 2 kHz off: a constant discriminator output, removed by the DC
    // blocker (pole 0.999).
    TDemodRig carrier(ModeFM);
    double last = 0.0;
    for (long b = 0; b < 60; ++b) {
        ASSERT_TRUE(carrier.Block(TDemodRig::Tone(2000.0, 0.3, b).data()));
        last = 0.0;
        for (float a : carrier.audio) last = std::max(last, std::abs(static_cast<double>(a)));
    }
    EXPECT_LT(last, 1e-6);
}

TEST(DemodFM, DeEmphasisSwitchMovesTheAudioLowEdge) {
    TDemodRig rig(ModeFM);
    ASSERT_TRUE(rig.Block(TDemodRig::Tone(0.0, 0.0, 0).data()));
    std::vector<double> want(512);
    ASSERT_TRUE(tvipp::FirGenBandpass(180.0 / 24000, 0.25, want.data(), 512,
                                      tvipp::Window::Blackman, true));
    EXPECT_EQ(std::vector<double>(rig.sdr.FMAudioTaps.begin(), rig.sdr.FMAudioTaps.end()), want);
    rig.sdr.DeEmphasisOn = false;
    rig.flags[ModeFM] = true;
    ASSERT_TRUE(rig.Block(TDemodRig::Tone(0.0, 0.0, 1).data()));
    ASSERT_TRUE(
        tvipp::FirGenBandpass(0.0001, 0.25, want.data(), 512, tvipp::Window::Blackman, true));
    EXPECT_EQ(std::vector<double>(rig.sdr.FMAudioTaps.begin(), rig.sdr.FMAudioTaps.end()), want);
}

TEST(DemodFM, DeEmphasisResponse) {
    // Steady-state gain of a cosine at hz.
    const auto gain = [](double hz) {
        TSDR sdr;
        std::vector<float> x(512);
        double in = 0.0, out = 0.0;
        for (int block = 0; block < 12; ++block) {
            for (int n = 0; n < 512; ++n)
                x[n] = static_cast<float>(std::cos(2 * M_PI * hz * (block * 512 + n) / 24000.0));
            std::vector<float> y = x;
            sdr.DemodFM.DeEmphasis.Process(y.data(), 512);
            if (block >= 8) {
                for (int n = 0; n < 512; ++n) in += x[n] * x[n], out += y[n] * y[n];
            }
        }
        return 10 * std::log10(out / in);
    };
    EXPECT_NEAR(gain(0.0), 0.0, 0.01);
    EXPECT_NEAR(gain(1800.0), -3.0, 0.5);
    EXPECT_NEAR(gain(3000.0), -10.0, 1.0);
}

TEST(TrackCarrier, AmClearsTheLockAndEcssLocksOnACentredCarrier) {
    TSDR sdr;
    sdr.CarrierLocked = true;
    sdr.CarrierError = 3.0f;
    sdr.CarrierTracker.Process(ModeAM, TDemodRig::Tone(100.0, 0.5, 0).data());
    EXPECT_FALSE(sdr.CarrierLocked);
    EXPECT_EQ(sdr.CarrierError, 0.0f);
    for (long b = 0; b < 10; ++b)
        sdr.CarrierTracker.Process(ModeECSS, TDemodRig::Tone(0.0, 0.5, b).data());
    EXPECT_TRUE(sdr.CarrierLocked);
    EXPECT_LT(std::abs(sdr.CarrierError), 0.01f);
    // 20 Hz above: positive phase steps, an error that raises the tuned frequency.
    TSDR off;
    for (long b = 0; b < 3; ++b)
        off.CarrierTracker.Process(ModeECSS, TDemodRig::Tone(20.0, 0.5, b).data());
    EXPECT_NEAR(off.CarrierError, 15.0 * 2 * M_PI * 20.0 / 24000, 0.01);
    EXPECT_FALSE(off.CarrierLocked);
}

// The lock loop against its plain form (the weighted average with its division for either
// weight), bit for bit: the lock decision hangs on these values. The carriers take the loop
// through both weights: near lock (|e| < 0.001) and pulling in from a few hertz off.
TEST(TrackCarrier, LockLoopMatchesTheWeightedAverageBitForBit) {
    int nearLock = 0, away = 0;
    for (const double hz : {0.0, 0.3, 2.0, 7.0, 20.0, -45.0}) {
        TSDR sdr;
        for (long b = 0; b < 60; ++b) {
            const TCarrierTracker& s = sdr.CarrierTracker;
            double f1 = s.StepAverage, f2 = s.PhaseAverage;
            const double p = s.PrevPhase;
            float previous = s.LastPhase, error = sdr.CarrierError;
            sdr.CarrierTracker.Process(ModeECSS, TDemodRig::Tone(hz, 0.5, b).data());
            bool locked = false;
            for (int n = 0; n < 512; ++n) {
                const float phi = s.Phases[n];
                const double d =
                    std::clamp(static_cast<double>(phi - previous), -M_PI / 2, M_PI / 2);
                previous = phi;
                f1 = (399.0 * f1 + d) * 0.0025;
                f2 = (9.0 * f2 + p) * 0.1;
                const double e = 15.0 * f1 + 0.001 * f2;
                const float weight = std::abs(e) < 0.001 ? 49.0f : 1.0f;
                (weight == 49.0f ? nearLock : away) += 1;
                error = static_cast<float>((error * weight + e) / (weight + 1.0f));
                locked = std::abs(error) < 0.055f;
            }
            ASSERT_EQ(s.StepAverage, f1) << hz << " Hz, block " << b;
            ASSERT_EQ(s.PhaseAverage, f2) << hz << " Hz, block " << b;
            ASSERT_EQ(sdr.CarrierError, error) << hz << " Hz, block " << b;
            ASSERT_EQ(sdr.CarrierLocked, locked) << hz << " Hz, block " << b;
        }
    }
    EXPECT_GT(nearLock, 10000);
    EXPECT_GT(away, 10000);
}

// Silence, signals far above full scale and tones at the band edges give finite audio in every
// mode, also with the AGC threshold at 0.
TEST(DemodBadInput, AudioStaysFinite) {
    struct Mode {
        int32_t mode, sideband;
    };
    const Mode modes[] = {{ModeAM, 0}, {ModeECSS, 0}, {ModeECSS, 1}, {ModeECSS, 2},
                          {ModeFM, 0}, {ModeLSB, 0},  {ModeUSB, 0},  {ModeCW, 0}};
    struct Input {
        const char* what;
        double hz, amplitude;
    };
    const Input inputs[] = {{"silence", 0.0, 0.0},
                            {"far above full scale", 900.0, 1e6},
                            {"Nyquist", 12000.0, 3.0},
                            {"passband edge", 2800.0, 3.0}};
    for (const Mode m : modes) {
        for (const Input& in : inputs) {
            for (const bool denoiser : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << m.mode << "/" << m.sideband << " " << in.what << " " << denoiser);
                TDemodRig rig(m.mode);
                rig.context.AgcThreshold = 0.0f;
                rig.context.SquelchOn = true;
                rig.sdr.DenoiserOn = denoiser;
                rig.sdr.DenoiserLevel = 0.0155f;
                rig.sdr.PeakRadius = 0.99;
                rig.sdr.SquelchThr = 2e-7f;
                if (m.mode == ModeECSS) {
                    rig.context.EcssSideband = m.sideband;
                    Lock(rig);
                }
                for (long b = 0; b < 30; ++b) {
                    ASSERT_TRUE(rig.Block(TDemodRig::Tone(in.hz, in.amplitude, b).data()));
                    if (m.mode == ModeCW) rig.sdr.CWPeak.Process(rig.audio.data(), 512);
                    for (float a : rig.audio) ASSERT_TRUE(std::isfinite(a)) << b;
                }
                EXPECT_TRUE(std::isfinite(rig.sdr.SMeter.Level));
                EXPECT_GE(rig.sdr.SMeter.Position, 0);
            }
        }
    }
}

}  // namespace
