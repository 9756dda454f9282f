// The sideband demodulators (USB, LSB, CW and the halves of ECSS) against the plain form of
// their algorithm: mirror the 2048 bins into a Hermitian spectrum, denoise all 2048, multiply by
// the (1 - j) filter, complex inverse FFT, the AGC and S-meter on the complex samples. The
// demodulators take shorter ways (a real inverse transform of the half spectrum, the denoiser's
// statistics on 1025 bins); audio and S-meter must agree within float rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DemodRig.h"
#include "dsp/Blankers.h"

using tvipp::Cf32;

namespace {

enum class TSide { Upper, Lower, CW };

// The plain sideband path on the rig's own TSDR (its filter, AGC and S-meter state).
struct TReference {
    TSDR sdr;
    tvipp::FftPlan inverse;
    std::vector<Cf32> filterUpper = std::vector<Cf32>(2048), filterLower = std::vector<Cf32>(2048),
                      filterCW = std::vector<Cf32>(2048);
    // The AGC and S-meter feed of each path, as the demodulators keep them.
    struct TPath {
        TAgcState Agc{0.0f};
        TMovingSum Sum;
    };
    TPath upper, lower, cw;
    float meter = 0.0f;

    TReference() { inverse.Create(11, tvipp::FftPlan::Hint::Fast); }

    void Design(int32_t mode, double passLow, double passHigh, double pitch) {
        const double high = std::min(passHigh / 24000.0, 0.4999), low = passLow / 24000.0;
        const double cwHigh = std::min((passHigh + pitch) / 24000.0, 0.4999),
                     cwLow = (pitch - passHigh) / 24000.0;
        ASSERT_TRUE(sdr.DesignPassband(mode, filterUpper.data(), 2048, high, low, 11));
        ASSERT_TRUE(sdr.DesignPassband(mode, filterLower.data(), 2048, high, low, 11));
        ASSERT_TRUE(sdr.DesignPassband(mode, filterCW.data(), 2048, cwHigh, cwLow, 11));
    }

    // One sideband of one block: bins in (left changed), 512 audio samples out.
    void Sideband(TSide side, std::vector<Cf32> bins, bool denoise, float thr, int32_t hold,
                  float decay, float* audio) {
        if (side == TSide::Lower) {
            for (int k = 1; k < 1024; ++k) bins[k] = std::conj(bins[2048 - k]);
        } else {
            for (int k = 1; k < 1024; ++k) bins[2048 - k] = std::conj(bins[k]);
        }
        if (denoise) sdr.Denoiser.Process(bins.data(), 2048, sdr.DenoiserLevel);
        const std::vector<Cf32>& f = side == TSide::Upper   ? filterUpper
                                     : side == TSide::Lower ? filterLower
                                                            : filterCW;
        for (int k = 0; k < 2048; ++k) bins[k] *= f[k];
        std::vector<Cf32> y(2048);
        ASSERT_TRUE(inverse.Inverse(bins.data(), y.data()));
        TPath& s = side == TSide::Upper ? upper : side == TSide::Lower ? lower : cw;
        TSMeter m;
        m.Level = meter;
        for (int n = 0; n < 512; ++n) {
            const Cf32 v = y[1536 + n];
            const float mag = std::abs(v);
            if (side == TSide::CW) {
                FeedSMeter(m, mag);
            } else {
                s.Sum.Ring[n] = mag;
                s.Sum.Sum += mag;
                s.Sum.Sum -= s.Sum.Ring[(n + 1) & 511];
                FeedSMeter(m, 1.5f * s.Sum.Sum / 512.0f);
            }
            audio[n] = AgcStep(s.Agc, mag, v.real(), thr, hold, decay, 1.0f);
        }
        AgcEndBlock(s.Agc);
        meter = m.Level;
    }
};

// The AGC scales the audio to about 0.7 at the peak; the transforms' rounding stands against the
// whole spectrum (the out-of-band parts included), so the bound is absolute: -100 dB.
void ExpectClose(const std::vector<float>& a, const std::vector<float>& b) {
    for (int n = 0; n < 512; ++n) ASSERT_NEAR(a[n], b[n], 1e-5) << n;
}

// A voice-like mix on both sides of 0 Hz (so that the two sidebands differ), noise, a carrier
// near the band edge, and a strong tone that switches on and off (which moves the AGC and the
// denoiser's marks).
std::vector<Cf32> Mix(long block) {
    std::vector<Cf32> x = TDemodRig::Noise(0.002, block);
    const auto add = [&](double hz, double amplitude) {
        const std::vector<Cf32> t = TDemodRig::Tone(hz, amplitude, block);
        for (int n = 0; n < 512; ++n) x[n] += t[n];
    };
    add(700.0, 0.05);
    add(-1300.0, 0.03);
    add(2790.0, 0.01);
    add(600.0, 0.02);  // the CW pitch
    if (block % 7 < 3) add(-450.0, 0.2);
    return x;
}

TEST(SidebandPath, AgreesWithTheComplexPath) {
    struct Case {
        const char* what;
        int32_t mode;
        int32_t ecssSideband;
        bool denoise;
    };
    const Case cases[] = {
        {"USB", ModeUSB, 0, false},         {"LSB", ModeLSB, 0, false},
        {"CW", ModeCW, 0, false},           {"USB denoiser", ModeUSB, 0, true},
        {"LSB denoiser", ModeLSB, 0, true}, {"CW denoiser", ModeCW, 0, true},
        {"ECSS both", ModeECSS, 0, false},  {"ECSS both denoiser", ModeECSS, 0, true},
        {"ECSS lower", ModeECSS, 1, true},  {"ECSS upper", ModeECSS, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDemodRig rig(c.mode);
        rig.sdr.DenoiserOn = c.denoise;
        rig.sdr.DenoiserLevel = 0.0155f;
        rig.context.EcssSideband = c.ecssSideband;
        TReference ref;
        ref.sdr.DenoiserLevel = 0.0155f;
        ref.Design(c.mode, rig.sdr.PassLow, rig.sdr.PassHigh, rig.sdr.CWPitch);
        ref.upper.Agc = rig.sdr.DemodUSB.Agc.State;
        ref.lower.Agc = rig.sdr.DemodLSB.Agc.State;
        ref.cw.Agc = rig.sdr.DemodCW.Agc.State;
        const float decay = rig.sdr.AgcDecay;
        const int32_t hold = rig.sdr.AgcHold;
        const float thr = rig.context.AgcThreshold;
        if (c.mode == ModeECSS) {
            // The tracker locks on a carrier at 0 Hz first; the comparison starts when locked.
            for (long b = 0; b < 40 && !rig.sdr.CarrierLocked; ++b)
                ASSERT_TRUE(rig.Block(TDemodRig::Tone(0.0, 0.5, b).data()));
            ASSERT_TRUE(rig.sdr.CarrierLocked);
            ref.upper.Agc = rig.sdr.DemodUSB.Agc.State;
            ref.lower.Agc = rig.sdr.DemodLSB.Agc.State;
            ref.upper.Sum = rig.sdr.DemodUSB.Sum;
            ref.lower.Sum = rig.sdr.DemodLSB.Sum;
            ref.sdr.Denoiser.NoiseAverage = rig.sdr.Denoiser.NoiseAverage;
            ref.sdr.Denoiser.Threshold = rig.sdr.Denoiser.Threshold;
            ref.meter = rig.sdr.SMeter.Level;
            ref.sdr.PostLast = rig.sdr.PostLast;
            ref.sdr.PostPole = rig.sdr.PostPole;
            ref.sdr.PostGain = rig.sdr.PostGain;
        }
        std::vector<float> expected(512), second(512);
        for (long b = 0; b < 30; ++b) {
            std::vector<Cf32> x = Mix(b);
            if (c.mode == ModeECSS) {
                const std::vector<Cf32> carrier = TDemodRig::Tone(0.0, 0.5, b);
                for (int n = 0; n < 512; ++n) x[n] += carrier[n];
            }
            ASSERT_TRUE(rig.Block(x.data()));
            // rig.bins were changed by the demodulator: the spectrum of the same window again, by
            // the same (aligned) plan, so that both paths start from the same bits (a bin's
            // power next to the denoiser's threshold could otherwise flip its mark).
            tvipp::AlignedArray<Cf32> aligned(2048);
            rig.fft.Forward(rig.history.data(), aligned.data());
            const std::vector<Cf32> spectrum(aligned.data(), aligned.data() + 2048);
            if (c.mode == ModeECSS) {
                ASSERT_TRUE(rig.sdr.CarrierLocked);
                if (c.ecssSideband == 1) {
                    ref.Sideband(TSide::Lower, spectrum, c.denoise, thr, hold, decay,
                                 expected.data());
                } else {
                    ref.Sideband(TSide::Upper, spectrum, c.denoise, thr, hold, decay,
                                 expected.data());
                    if (c.ecssSideband == 0) {
                        ref.Sideband(TSide::Lower, spectrum, c.denoise, thr, hold, decay,
                                     second.data());
                        for (int n = 0; n < 512; ++n) expected[n] += second[n];
                    }
                }
                ref.sdr.PostLowpass.Process(expected.data(), 512);
            } else {
                const TSide side = c.mode == ModeUSB   ? TSide::Upper
                                   : c.mode == ModeLSB ? TSide::Lower
                                                       : TSide::CW;
                ref.Sideband(side, spectrum, c.denoise, thr, hold,
                             c.mode == ModeCW ? 0.9999f : decay, expected.data());
            }
            SCOPED_TRACE(b);
            ExpectClose(rig.audio, expected);
            ASSERT_NEAR(rig.sdr.SMeter.Level, ref.meter, 2e-5 * ref.meter);
            ASSERT_NEAR(rig.sdr.Denoiser.NoiseAverage, ref.sdr.Denoiser.NoiseAverage,
                        1e-5 * ref.sdr.Denoiser.NoiseAverage);
        }
    }
}

}  // namespace
