// AGC peak detector, S-meter arithmetic and the AGC control laws.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/Agc.h"
#include "dsp/Sdr.h"

namespace {

TEST(Agc, HangsForAgcHoldBlocksThenDecaysPerSample) {
    // A click of 1.0 after a quiet signal of 0.01: the gain stays at 1 / 1.0 for the hold time
    // (counted in blocks of 512), then the peak decays by the factor per sample.
    const int32_t hold = 3;
    const float decay = 0.9995f, thr = 0.001f;
    TAgcState agc{0.02f};
    EXPECT_FLOAT_EQ(AgcStep(agc, 1.0f, 0.5f, thr, hold, decay, 1.0f), 0.5f);
    EXPECT_EQ(agc.Peak, 1.0f);
    EXPECT_EQ(agc.Hang, hold);
    for (int n = 1; n < 512; ++n)
        ASSERT_FLOAT_EQ(AgcStep(agc, 0.01f, 0.01f, thr, hold, decay, 1.0f), 0.01f);
    AgcEndBlock(agc);
    // The click's block and hold - 1 more hold the peak.
    for (int block = 1; block < hold; ++block) {
        EXPECT_EQ(agc.Hang, hold - block);
        for (int n = 0; n < 512; ++n)
            ASSERT_EQ(AgcStep(agc, 0.01f, 0.01f, thr, hold, decay, 1.0f), 0.01f);
        AgcEndBlock(agc);
    }
    EXPECT_EQ(agc.Hang, 0);
    EXPECT_EQ(agc.Peak, 1.0f);
    float peak = 1.0f;
    for (int n = 0; n < 1000; ++n) {
        ASSERT_FLOAT_EQ(AgcStep(agc, 0.01f, 0.01f, thr, hold, decay, 1.0f), 0.01f / peak) << n;
        peak *= decay;
    }
    // About 10 dB in 0.1 s (Fast).
    EXPECT_NEAR(20 * std::log10(std::pow(0.9995, 2400)), -10.4, 0.1);
}

TEST(Agc, ThresholdAndGainFactorAndTheSilentFloor) {
    TAgcState agc{0.001f};
    // Below the threshold the threshold divides; AM scales by 1.5.
    EXPECT_FLOAT_EQ(AgcStep(agc, 0.0005f, 0.0004f, 0.06f, 0, 1.0f, 1.5f), 1.5f * 0.0004f / 0.06f);
    // Threshold 0 and a peak decayed to nothing: silence stays 0, not 0 / 0.
    TAgcState silent{0.0f};
    const float out = AgcStep(silent, 0.0f, 0.0f, 0.0f, 0, 0.999f, 1.5f);
    EXPECT_EQ(out, 0.0f);
    TAgcState tiny{1e-35f};
    AgcEndBlock(tiny);
    EXPECT_EQ(tiny.Peak, 0.0f);
}

TEST(SMeter, PositionsAndFrontEndCorrections) {
    struct Case {
        const char* what;
        float level;
        TFrontEndGains gains;
        int32_t position;
    };
    const Case cases[] = {
        // 294.1176 x 0.0034 = 1: 0 dB, less 15 dB of IF gain: 42.25.
        {"IF 15, LNA on, mixer off, 0 dB", 0.0034f, {1, 0, 15}, 42},
        {"no gains: 0 dB", 0.0034f, {1, 0, 0}, 56},
        {"LNA off adds 24 dB", 0.0034f, {0, 0, 0}, 78},
        {"mixer on takes 19 dB", 0.0034f, {1, 1, 0}, 39},
        {"level 0 is -320 dB", 0.0f, {1, 0, 0}, 0},
        {"no upper limit", 1.0f, {0, 0, 0}, 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SMeterPosition(c.level, FrontEndCorrectionDb(c.gains)), c.position);
    }
}

TEST(SMeter, AttackAndDecayOfTheLevel) {
    TSMeter meter;
    UpdateSMeter(meter, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(meter.Level, 0.01f);
    UpdateSMeter(meter, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(meter.Level, 0.01f * 0.99995f);
    meter.Level = 0.0034f;
    UpdateSMeter(meter, 0.0f, FrontEndCorrectionDb({1, 0, 15}));
    EXPECT_EQ(meter.Position, 42);
}

TEST(AgcControls, SpeedButtonsAndThresholdLaw) {
    struct Case {
        int32_t type;
        const char* caption;
        float decay;
        int32_t hold;
    };
    for (const Case c : {Case{1, "Fast", 0.9995f, 10}, Case{2, "Medium", 0.9998f, 50},
                         Case{3, "Slow", 0.9999f, 150}}) {
        TSDR sdr;
        ApplyAgcSpeed(sdr, c.type);
        EXPECT_EQ(sdr.AgcType, c.type);
        EXPECT_EQ(sdr.AgcDecay, c.decay);
        EXPECT_EQ(sdr.AgcHold, c.hold);
        EXPECT_STREQ(AgcSpeed(c.type).Caption, c.caption);
    }
    EXPECT_EQ(AgcSpeed(7).Type, 3);
    EXPECT_FLOAT_EQ(AgcThreshold(0), 0.06f);
    EXPECT_NEAR(AgcThreshold(100), 0.0f, 1e-7);
    EXPECT_NEAR(AgcThreshold(20), 0.020458f, 1e-6);
    // Progress: integer part of x 100 / width, not rounded, within the gauge.
    EXPECT_EQ(AgcThresholdProgress(99.0, 200.0), 49);
    EXPECT_EQ(AgcThresholdProgress(-5.0, 200.0), 0);
    EXPECT_EQ(AgcThresholdProgress(250.0, 200.0), 100);
    EXPECT_EQ(AgcThresholdProgress(10.0, 0.0), 0);
}

}  // namespace
