// The passband model of the spectrum window: absolute edges and hand-over per mode, thumb
// positions, occupied range, rectangle, text, the input thread's path, and the PassBand slider
// with its per-mode limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SpanFixture.h"

namespace {

constexpr double Tuned = 7100000.0;

struct ModeCase {
    int32_t mode;
    double lo, hi;              // absolute edges
    int32_t passLow, passHigh;  // handed to the demodulator
    const char* text;
    bool peakReset;
};

class PassbandByMode : public SpanFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PassbandByMode, EdgesHandOverAndGeometry) {
    const ModeCase& c = GetParam();
    sdr.Mode = c.mode;
    for (auto& flag : sw.PassbandChanged) flag = false;
    sdr.PassLow = -1;
    sdr.PassHigh = -1;
    sdr.PeakLevel = 50.0f;
    int viewCalls = 0;
    span.View.PassbandChanged = [&] { ++viewCalls; };

    span.UpdatePassbandDisplay();

    EXPECT_DOUBLE_EQ(span.PassbandLoFreq, c.lo);
    EXPECT_DOUBLE_EQ(span.PassbandHiFreq, c.hi);
    EXPECT_EQ(sdr.PassLow, c.passLow);
    EXPECT_EQ(sdr.PassHigh, c.passHigh);
    EXPECT_EQ(span.LoHiDisplayText(), c.text);
    EXPECT_EQ(sdr.PeakLevel, c.peakReset ? 0.0f : 50.0f);
    for (int m = 0; m < 8; ++m) EXPECT_EQ(bool(sw.PassbandChanged[m]), m == c.mode) << m;

    const double loPos = (c.lo - 6956000.0) / 192000.0;
    const double hiPos = (c.hi - 6956000.0) / 192000.0;
    EXPECT_DOUBLE_EQ(span.PassbandLoPos, loPos);
    EXPECT_DOUBLE_EQ(span.PassbandHiPos, hiPos);
    const TRect rect = sw.PassbandRect.Get();
    EXPECT_EQ(rect, (TRect{int32_t(835 * loPos + 0.5), 0, int32_t(835 * hiPos + 0.5), 351}));
    EXPECT_EQ(span.LoHiDisplayLeft, int32_t(835 * loPos + 25));
    EXPECT_EQ(span.OccupiedLowFreq, int32_t(std::min(c.lo, Tuned)));
    EXPECT_EQ(span.OccupiedHighFreq, int32_t(std::max(c.hi, Tuned)));
    EXPECT_EQ(viewCalls, 1);
    EXPECT_FALSE(span.TakePassbandViewDirty());  // the GUI path refreshes through the hook
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, PassbandByMode,
    ::testing::Values(
        ModeCase{ModeAM, 7094000, 7106000, 130, 6000, "PB Width 6000 Hz", false},
        ModeCase{ModeECSS, 7094000, 7106000, 130, 6000, "PB Width 6000 Hz", true},
        ModeCase{ModeFM, 7094000, 7106000, 180, 6000, "PB Width 6000 Hz", false},
        ModeCase{ModeLSB, 7097200, 7099780, 220, 2800, "LoCut 220 Hz, HiCut 2800 Hz", false},
        ModeCase{ModeUSB, 7100220, 7102800, 220, 2800, "LoCut 220 Hz, HiCut 2800 Hz", false},
        ModeCase{ModeCW, 7099750, 7100250, 130, 250, "PB Width 500 Hz", true},
        ModeCase{7, 7099950, 7112000, 130, 12000, "PB Width 12000 Hz", false}));

TEST_F(SpanFixture, UnknownModeHandsNothingOver) {
    for (int32_t mode : {0, 8, -3, 1000}) {
        sdr.Mode = mode;
        for (auto& flag : sw.PassbandChanged) flag = false;
        sdr.PassLow = -1;
        span.UpdatePassbandDisplay();
        EXPECT_EQ(sdr.PassLow, -1);
        for (const auto& flag : sw.PassbandChanged) EXPECT_FALSE(flag);
        EXPECT_EQ(span.LoHiDisplayText(), "");
        span.PassBandChange(0.1, 0.9);  // no edge table to write into
    }
}

TEST_F(SpanFixture, InputThreadPathOnlyAsksTheGuiForTheUpdate) {
    int viewCalls = 0;
    span.View.PassbandChanged = [&] { ++viewCalls; };
    sdr.Mode = ModeCW;
    span.UpdatePassbandDisplay();  // 7099750 ... 7100250
    viewCalls = 0;
    sdr.PassLow = -1;
    sdr.PassHigh = -1;
    sw.PassbandChanged[ModeCW] = false;
    const double loPos = span.PassbandLoPos, hiPos = span.PassbandHiPos;
    const TRect rect = sw.PassbandRect.Get();
    sdr.TunedFreq = 7101000.0;

    sw.UpdatePassbandDisplay();  // what the input thread calls

    // Nothing the GUI thread writes is written here: edges, thumbs, rectangle, hand-over.
    EXPECT_DOUBLE_EQ(span.PassbandLoFreq, 7099750.0);
    EXPECT_DOUBLE_EQ(span.PassbandHiFreq, 7100250.0);
    EXPECT_EQ(span.PassbandLoPos, loPos);
    EXPECT_EQ(span.PassbandHiPos, hiPos);
    EXPECT_EQ(sw.PassbandRect.Get(), rect);
    EXPECT_TRUE(sw.PassbandChanged[ModeCW]);
    EXPECT_EQ(sdr.PassLow, -1);
    EXPECT_EQ(sdr.PassHigh, -1);
    EXPECT_EQ(viewCalls, 0);

    // The window's timer applies the request.
    ASSERT_TRUE(span.TakePassbandViewDirty());
    EXPECT_FALSE(span.TakePassbandViewDirty());
    span.UpdatePassbandDisplay();
    EXPECT_DOUBLE_EQ(span.PassbandLoFreq, 7100750.0);
    EXPECT_DOUBLE_EQ(span.PassbandHiFreq, 7101250.0);
    EXPECT_EQ(viewCalls, 1);
}

// A thumb drag applied by the GUI stands, whatever the input thread asks for meanwhile: the
// input thread's update comes after the drag's PassBandChange and before the timer tick.
TEST_F(SpanFixture, InputThreadUpdateNeverUndoesAThumbDrag) {
    sdr.Mode = ModeUSB;                                         // 7100220 ... 7102800
    span.PassBandChange(span.PassbandLoPos, PosOf(7101500.0));  // the right thumb dragged in
    const double draggedHi = span.PassbandHiPos;
    ASSERT_NEAR(span.PassbandHiFreq, 7101500.0, 1e-6);

    // Between the drag step and the next one the input thread reports a new offset, computed
    // while the edge table still held 2800 Hz (a stale reader sees the old edge).
    span.ModeHiEdge[ModeUSB] = 2800;
    sw.UpdatePassbandDisplay();
    span.ModeHiEdge[ModeUSB] = 1500;

    EXPECT_EQ(span.PassbandHiPos, draggedHi);
    EXPECT_NEAR(span.PassbandHiFreq, 7101500.0, 1e-6);
    // The next drag step sees the right thumb where the user left it: the left one moved.
    span.PassBandChange(PosOf(7100500.0), draggedHi);
    EXPECT_NEAR(span.PassbandLoFreq, 7100500.0, 1e-6);
    EXPECT_NEAR(span.PassbandHiFreq, 7101500.0, 1e-6);
    EXPECT_EQ(span.ModeHiEdge[ModeUSB], 1500);
}

TEST(SpanDetach, TheStateFallsBackOnceTheModelIsGone) {
    HidEmulator emu;
    TSDR sdr;
    TSWState sw(sdr);
    TFCD fcd(emu, emu.clock());
    {
        RecordingHost host(fcd);
        TSpanModel span(sw, sdr, fcd, host);
    }
    sdr.Mode = ModeLSB;
    sw.PassbandChanged[ModeLSB] = false;
    sw.UpdatePassbandDisplay();  // must not reach the destroyed model
    EXPECT_TRUE(sw.PassbandChanged[ModeLSB]);
}

// --- the PassBand slider --------------------------------------------------------------------

struct ThumbCase {
    const char* name;
    int32_t mode;
    bool leftThumb;  // which thumb the user moved
    double toHz;     // where it was dropped
    double lo, hi;   // resulting absolute edges
    int32_t loEdge, hiEdge;
};

class PassbandThumbs : public SpanFixture, public ::testing::WithParamInterface<ThumbCase> {};

TEST_P(PassbandThumbs, LimitsByMode) {
    const ThumbCase& c = GetParam();
    sdr.Mode = c.mode;
    span.UpdatePassbandDisplay();
    const double left = c.leftThumb ? PosOf(c.toHz) : double(span.PassbandLoPos);
    const double right = c.leftThumb ? double(span.PassbandHiPos) : PosOf(c.toHz);

    span.PassBandChange(left, right);

    EXPECT_NEAR(span.PassbandLoFreq, c.lo, 1e-6);
    EXPECT_NEAR(span.PassbandHiFreq, c.hi, 1e-6);
    EXPECT_EQ(span.ModeLoEdge[c.mode], c.loEdge);
    EXPECT_EQ(span.ModeHiEdge[c.mode], c.hiEdge);
    EXPECT_NEAR(span.PassbandLoPos, PosOf(c.lo), 1e-12);
    EXPECT_NEAR(span.PassbandHiPos, PosOf(c.hi), 1e-12);
    EXPECT_TRUE(sw.PassbandChanged[c.mode]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassbandThumbs,
    ::testing::Values(
        // USB: the low edge stops at the tuned frequency, the high edge at tuned + 12000.
        ThumbCase{"UsbLowBelowTuned", ModeUSB, true, Tuned - 1000, Tuned, Tuned + 2800, 0, 2800},
        ThumbCase{"UsbHighFarOut", ModeUSB, false, Tuned + 20000, Tuned + 220, Tuned + 12000, 220,
                  12000},
        ThumbCase{"UsbLowNarrowed", ModeUSB, true, Tuned + 1000, Tuned + 1000, Tuned + 2800, 1000,
                  2800},
        // LSB mirrors it.
        ThumbCase{"LsbHighAboveTuned", ModeLSB, false, Tuned + 1000, Tuned - 2800, Tuned, 2800, 0},
        ThumbCase{"LsbLowFarOut", ModeLSB, true, Tuned - 20000, Tuned - 12000, Tuned - 220, 12000,
                  220},
        // AM: the other thumb follows; onto the tuned frequency leaves +/- 5 Hz.
        ThumbCase{"AmLeftTo3k", ModeAM, true, Tuned - 3000, Tuned - 3000, Tuned + 3000, 3000, 3000},
        ThumbCase{"AmRightTo3k", ModeAM, false, Tuned + 3000, Tuned - 3000, Tuned + 3000, 3000,
                  3000},
        ThumbCase{"AmOntoTuned", ModeAM, true, Tuned, Tuned - 5, Tuned + 5, 5, 5},
        ThumbCase{"AmFarOut", ModeAM, false, Tuned + 40000, Tuned - 12000, Tuned + 12000, 12000,
                  12000},
        ThumbCase{"CwRightTo100", ModeCW, false, Tuned + 100, Tuned - 100, Tuned + 100, 100, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpanFixture, UsbLowThumbFarOutStaysInsideTheMaximumOffset) {
    // Both edges stay within 12000 Hz of the tuned frequency, so the hand-over is never an
    // inverted band (low cut above high cut).
    span.PassBandChange(PosOf(Tuned + 20000), PosOf(Tuned + 30000));
    EXPECT_LE(span.ModeLoEdge[ModeUSB], 12000);
    EXPECT_LE(span.ModeLoEdge[ModeUSB], span.ModeHiEdge[ModeUSB]);
    EXPECT_LE(sdr.PassLow, sdr.PassHigh);
}

TEST_F(SpanFixture, ThumbsKeepTheirMinimumDistance) {
    // USB at zoom 1: the passband is where the thumbs are, so they meet the distance limit;
    // the edges are whole Hz, hence the 1 Hz allowance.
    const double oneHz = 1.0 / 192000.0;
    const double hiPos = span.PassbandHiPos;
    span.PassBandChange(hiPos + 0.01, hiPos);  // left thumb dragged past the right one
    EXPECT_GE(span.PassbandHiPos - span.PassbandLoPos, TSpanModel::MinThumbDistance - oneHz);
    EXPECT_LT(span.PassbandHiPos - span.PassbandLoPos, TSpanModel::MinThumbDistance + oneHz);

    const double loPos = span.PassbandLoPos;
    span.PassBandChange(loPos, loPos - 0.01);  // right thumb dragged past the left one
    EXPECT_GE(span.PassbandHiPos - span.PassbandLoPos, TSpanModel::MinThumbDistance - oneHz);
}

// Dragging the whole sideband passband (both thumbs by the same amount): the band keeps its
// width and stops at the tuned frequency or 12000 Hz from it, never folding over the tuned
// frequency or collapsing to nothing (low == high) at the far limit.
struct WholeDragCase {
    const char* name;
    int32_t mode;
    double byHz;                // the drag
    int32_t loEdge, hiEdge;     // ModeLoEdge / ModeHiEdge afterwards
    int32_t passLow, passHigh;  // handed over
};

class WholePassbandDrag : public SpanFixture,
                          public ::testing::WithParamInterface<WholeDragCase> {};

TEST_P(WholePassbandDrag, KeepsTheSidebandOrder) {
    const WholeDragCase& c = GetParam();
    sdr.Mode = c.mode;
    span.UpdatePassbandDisplay();  // USB 220 ... 2800 above, LSB the same below
    const double shift = c.byHz / 192000.0;

    span.PassBandChange(span.PassbandLoPos + shift, span.PassbandHiPos + shift);

    EXPECT_EQ(span.ModeLoEdge[c.mode], c.loEdge);
    EXPECT_EQ(span.ModeHiEdge[c.mode], c.hiEdge);
    EXPECT_EQ(sdr.PassLow, c.passLow);
    EXPECT_EQ(sdr.PassHigh, c.passHigh);
    EXPECT_LT(sdr.PassLow, sdr.PassHigh);
    EXPECT_LT(span.PassbandLoFreq, span.PassbandHiFreq);
    EXPECT_LT(span.PassbandLoPos, span.PassbandHiPos);
    if (c.mode == ModeUSB) {
        EXPECT_GE(span.PassbandLoFreq, Tuned);
        EXPECT_LE(span.PassbandHiFreq, Tuned + 12000);
    } else {
        EXPECT_GE(span.PassbandLoFreq, Tuned - 12000);
        EXPECT_LE(span.PassbandHiFreq, Tuned);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholePassbandDrag,
    ::testing::Values(WholeDragCase{"UsbUpALittle", ModeUSB, 1000, 1220, 3800, 1220, 3800},
                      WholeDragCase{"UsbDownPastTheTuned", ModeUSB, -5000, 0, 2580, 0, 2580},
                      WholeDragCase{"UsbUpPastTheLimit", ModeUSB, 20000, 9420, 12000, 9420, 12000},
                      WholeDragCase{"LsbUpPastTheTuned", ModeLSB, 5000, 2580, 0, 0, 2580},
                      WholeDragCase{"LsbDownPastTheLimit", ModeLSB, -20000, 12000, 9420, 9420,
                                    12000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpanFixture, CwTextIsTheFullWidth) {
    sdr.Mode = ModeCW;
    span.ModeLoEdge[ModeCW] = 250;
    span.ModeHiEdge[ModeCW] = 250;
    EXPECT_EQ(span.LoHiDisplayText(), "PB Width 500 Hz");
}

}  // namespace
