// Signal tests of the whole chain, 192000 samples/s I/Q in, ProcessBlock's audio out: each mode
// with a clean signal and its figures (audio frequency, SNR, sideband and adjacent-signal
// rejection, THD, carrier pull-in, squelch).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "SignalMeasure.h"
#include "dsp/Controls.h"
#include "tests/support/ChainRig.h"

using iqsignals::TIqGenerator;
using iqsignals::TIqKind;
using iqsignals::TIqSignal;

namespace {

constexpr double Offset = 30000.0;  // tuned frequency above the dongle's centre

TIqSignal Make(TIqKind kind, double offsetHz, double levelDbfs) {
    TIqSignal s;
    s.Kind = kind;
    s.OffsetHz = offsetHz;
    s.LevelDbfs = levelDbfs;
    return s;
}

// Audio of `seconds` of the signals in `mode`, the first `settle` seconds dropped.
std::vector<double> Demodulate(TChainRig& rig, const std::vector<TIqSignal>& signals,
                               double seconds, double settle = 0.5) {
    TIqGenerator generator(signals);
    std::vector<double> audio;
    rig.Run(generator, seconds + settle, audio);
    audio.erase(audio.begin(), audio.begin() + static_cast<long>(settle * 24000));
    return audio;
}

TEST(SignalChain, SsbTwoTonesComeOutCleanWithTheOppositeSidebandSuppressed) {
    struct Case {
        const char* what;
        int32_t mode;
        bool lower;
    };
    for (const Case c : {Case{"USB", ModeUSB, false}, Case{"LSB", ModeLSB, true}}) {
        SCOPED_TRACE(c.what);
        // The wanted two-tone at 700 / 1900 Hz, and the same level on the other side at
        // 1100 / 2300 Hz.
        TIqSignal wanted = Make(TIqKind::TwoTone, Offset, -30.0);
        wanted.AudioHz = 700.0, wanted.Audio2Hz = 1900.0, wanted.LowerSideband = c.lower;
        TIqSignal opposite = wanted;
        opposite.AudioHz = 1100.0, opposite.Audio2Hz = 2300.0, opposite.LowerSideband = !c.lower;
        {
            TChainRig rig(c.mode, Offset);
            const auto s = measure::Analyse(Demodulate(rig, {wanted}, 0.8), 0);
            const double tones = s.Tone(700.0) + s.Tone(1900.0);
            const double snr = measure::Db(tones / s.BandWithout(30.0, 11900.0, {700.0, 1900.0}));
            std::printf("%s two-tone SNR %.1f dB\n", c.what, snr);
            EXPECT_GE(snr, 40.0);
            EXPECT_NEAR(measure::Db(s.Tone(700.0) / s.Tone(1900.0)), 0.0, 0.5);
        }
        {
            TChainRig rig(c.mode, Offset);
            const auto s = measure::Analyse(Demodulate(rig, {wanted, opposite}, 0.8), 0);
            const double rejection =
                measure::Db((s.Tone(700.0) + s.Tone(1900.0)) / (s.Tone(1100.0) + s.Tone(2300.0)));
            std::printf("%s opposite sideband %.1f dB down\n", c.what, rejection);
            EXPECT_GE(rejection, 60.0);
        }
    }
}

struct TAdjacentCase {
    const char* what;
    int32_t mode;
    bool lower;
    double awayHz;
};

// The wanted two-tone and a carrier 40 dB above each of its tones, 6 kHz from the wanted
// signal's carrier: everything in the audio but the two tones, against the two tones.
double AdjacentRejection(const TAdjacentCase& c) {
    TIqSignal wanted = Make(TIqKind::TwoTone, Offset, -50.0);
    wanted.AudioHz = 700.0, wanted.Audio2Hz = 1900.0, wanted.LowerSideband = c.lower;
    const TIqSignal strong = Make(TIqKind::Carrier, Offset + c.awayHz, -10.0);
    TChainRig rig(c.mode, Offset);
    const auto s = measure::Analyse(Demodulate(rig, {wanted, strong}, 0.8), 0);
    const double below = measure::Db((s.Tone(700.0) + s.Tone(1900.0)) /
                                     s.BandWithout(30.0, 11900.0, {700.0, 1900.0}));
    std::printf("%s: everything else %.1f dB below the wanted signal\n", c.what, below);
    return below;
}

TEST(SignalChain, AStrongSignalSixKilohertzAwayStaysFarBelowTheWantedOne) {
    for (const TAdjacentCase& c : {TAdjacentCase{"USB, 6 kHz above", ModeUSB, false, 6000.0},
                                   TAdjacentCase{"LSB, 6 kHz below", ModeLSB, true, -6000.0},
                                   TAdjacentCase{"USB, 6 kHz below", ModeUSB, false, -6000.0},
                                   TAdjacentCase{"LSB, 6 kHz above", ModeLSB, true, 6000.0}}) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(AdjacentRejection(c), 60.0);
    }
}

// A carrier 40 dB above the wanted signal anywhere in the band the decimator passes, on either
// side of the tuned frequency, outside the mode's passband: nothing of it may reach the audio.
// The fractional resampler (32000 to 24000 samples/s) puts the images of its input 8 kHz away
// (f - 32 + 24 kHz): a carrier 10 kHz above or 6 kHz below the tuned frequency lands on a 2 kHz
// tone in USB unless the resampler keeps its images 80 dB down or more. The wanted signal: a
// -43 dBFS tone (SSB: 1 kHz audio) or a -43 dBFS carrier with a 1 kHz tone at 50 % (AM, ECSS;
// passband +-6 kHz, so the strong carrier from 7 kHz away); high enough that the 16-bit input's
// rounding stays out of the figure. SINAD of the 1 kHz tone (everything from 30 Hz to 11.9 kHz
// but the tone), measured once the slow AGC has settled: its 3.2 s hang after the start's
// transient (and, in ECSS, after the switch from AM to the locked demodulator) and the decay.
TEST(SignalChain, AStrongCarrierOutsideThePassbandLeavesTheWantedToneClean) {
    struct Mode {
        const char* what;
        int32_t mode;
        double nearestKhz;
    };
    for (const Mode m : {Mode{"USB", ModeUSB, 4}, Mode{"LSB", ModeLSB, 4}, Mode{"AM", ModeAM, 8},
                         Mode{"ECSS", ModeECSS, 8}}) {
        for (double khz = m.nearestKhz; khz <= 14; khz += 2) {
            for (const double side : {1.0, -1.0}) {
                SCOPED_TRACE(testing::Message() << m.what << ", carrier " << side * khz << " kHz");
                TIqSignal wanted;
                if (m.mode == ModeUSB || m.mode == ModeLSB) {
                    wanted =
                        Make(TIqKind::Tone, Offset + (m.mode == ModeUSB ? 1000.0 : -1000.0), -43.0);
                } else {
                    wanted = Make(TIqKind::AM, Offset, -43.0);
                    wanted.AudioHz = 1000.0, wanted.Depth = 0.5;
                }
                const TIqSignal strong = Make(TIqKind::Carrier, Offset + side * khz * 1000.0, -3.0);
                TChainRig rig(m.mode, Offset);
                const auto s = measure::Analyse(Demodulate(rig, {wanted, strong}, 0.8, 5.0), 0);
                const double sinad =
                    measure::Db(s.Tone(1000.0) / s.BandWithout(30.0, 11900.0, {1000.0}));
                std::printf("%s, carrier %+.0f kHz: SINAD %.1f dB\n", m.what, side * khz, sinad);
                EXPECT_GE(sinad, 40.0);
            }
        }
    }
}

TEST(SignalChain, CwCarrierOnTheTunedFrequencyIsATonAtThePitch) {
    for (const float pitch : {600.0f, 400.0f}) {
        SCOPED_TRACE(pitch);
        TChainRig rig(ModeCW, Offset);
        rig.sdr.CWPitch = pitch;
        const auto s =
            measure::Analyse(Demodulate(rig, {Make(TIqKind::Carrier, Offset, -40.0)}, 0.8), 0);
        EXPECT_NEAR(s.PeakHz(30.0), pitch, s.HzPerBin);
        const double snr = measure::Db(s.Tone(pitch) / s.BandWithout(30.0, 11900.0, {pitch}));
        std::printf("CW at %.0f Hz: SNR %.1f dB\n", pitch, snr);
        EXPECT_GE(snr, 40.0);
    }
}

TEST(SignalChain, AmAtHalfDepthHasLowDistortion) {
    TIqSignal am = Make(TIqKind::AM, Offset, -30.0);
    am.AudioHz = 1000.0, am.Depth = 0.5;
    TChainRig rig(ModeAM, Offset);
    const auto s = measure::Analyse(Demodulate(rig, {am}, 0.8), 0);
    EXPECT_NEAR(s.PeakHz(30.0), 1000.0, s.HzPerBin);
    double harmonics = 0.0;
    for (int h = 2; h <= 11; ++h) harmonics += s.Tone(1000.0 * h);
    const double thd = std::sqrt(harmonics / s.Tone(1000.0));
    const double snr = measure::Db(s.Tone(1000.0) / s.BandWithout(30.0, 11900.0, {1000.0}));
    std::printf("AM: THD %.4f %%, SNR %.1f dB\n", 100 * thd, snr);
    EXPECT_LT(thd, 0.01);
}

TEST(SignalChain, FmToneWithAndWithoutDeEmphasis) {
    for (const bool deEmphasis : {true, false}) {
        SCOPED_TRACE(deEmphasis);
        TIqSignal fm = Make(TIqKind::FM, Offset, -30.0);
        fm.AudioHz = 1000.0, fm.DeviationHz = 2500.0;
        TChainRig rig(ModeFM, Offset);
        rig.sdr.DeEmphasisOn = deEmphasis;
        const auto s = measure::Analyse(Demodulate(rig, {fm}, 0.8), 0);
        EXPECT_NEAR(s.PeakHz(30.0), 1000.0, s.HzPerBin);
        const double snr = measure::Db(s.Tone(1000.0) / s.BandWithout(30.0, 11900.0, {1000.0}));
        double harmonics = 0.0;
        for (int h = 2; h <= 11; ++h) harmonics += s.Tone(1000.0 * h);
        std::printf("FM de-emphasis %d: SNR (all else) %.1f dB, harmonics %.1f dB\n", deEmphasis,
                    snr, measure::Db(s.Tone(1000.0) / harmonics));
        EXPECT_GE(snr, 35.0);
    }
}

TEST(SignalChain, EcssPullsACarrierTwentyHertzAboveIntoLock) {
    TIqSignal am = Make(TIqKind::AM, Offset + 20.0, -30.0);
    am.AudioHz = 1000.0, am.Depth = 0.3;
    TChainRig rig(ModeECSS, Offset);
    TIqGenerator generator({am});
    std::vector<double> audio;
    long lockedAt = -1;
    rig.Run(generator, 3.0, audio, [&](TChainRig& r) {
        if (lockedAt < 0 && r.sdr.CarrierLocked) lockedAt = r.audioBlocks;
    });
    std::printf("ECSS: locked after %ld audio blocks, tuned %.3f Hz from the carrier, error %.4f\n",
                lockedAt, rig.sdr.TunedFreq - (TChainRig::Dongle + Offset + 20.0),
                static_cast<double>(rig.sdr.CarrierError));
    EXPECT_TRUE(rig.sdr.CarrierLocked);
    EXPECT_GT(lockedAt, 0);
    EXPECT_NEAR(rig.sdr.TunedFreq, TChainRig::Dongle + Offset + 20.0, 2.0);
    EXPECT_LE(lockedAt, 40);  // 0.85 s
}

TEST(SignalChain, SquelchOutputIsExactlyZeroBelowTheThreshold) {
    TIqSignal fm = Make(TIqKind::FM, Offset, -60.0);
    struct Case {
        float threshold;
        bool silent;
    };
    // The channel power of a -60 dBFS carrier is 8e-6 here (the chain's gain of 2 sqrt(2)).
    for (const Case c : {Case{1e-4f, true}, Case{SquelchThresholdFromProgress(0), false}}) {
        SCOPED_TRACE(c.threshold);
        TChainRig rig(ModeFM, Offset);
        rig.main.SquelchOn = true;
        rig.sdr.SquelchThr = c.threshold;
        const auto audio = Demodulate(rig, {fm}, 0.5, 0.0);
        long nonZero = 0;
        for (double a : audio) nonZero += a != 0.0;
        if (c.silent) {
            EXPECT_EQ(nonZero, 0);
        } else {
            EXPECT_GT(nonZero, static_cast<long>(audio.size()) / 2);
        }
    }
}
}  // namespace
