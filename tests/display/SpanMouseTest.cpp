// The spectrum window's mouse handlers in plot coordinates, the dB scale and its grid, and the
// span arithmetic at the edges of the frequency range.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "SpanFixture.h"
#include "dongle/Tuning.h"

namespace {

// --- left click -----------------------------------------------------------------------------

struct ClickCase {
    const char* name;
    int32_t mode;
    bool align;
    int pixel;        // at 50 Hz per pixel from a whole kHz at the left edge
    double expected;  // tuned frequency after the click
};

// Each click is given in pixels on a round 50 Hz grid, so a case's frequency can be read off as
// 7100000 + pixel x 50.
class SpanClick : public SpanFixture, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(SpanClick, TunesToThePointerSnappingWithin400Hz) {
    const ClickCase& c = GetParam();
    sdr.Mode = c.mode;
    span.AlignTokHz = c.align;
    // The view edge and scale are overwritten after SetUp has derived them from the 835 pixel
    // plot, so they hold only until something recomputes the span.
    sw.ViewLeftFreq = 7100000;
    sw.HzPerPixel = 50.0;

    span.WF1MouseDown(TMouseButton::Left, c.pixel);

    EXPECT_DOUBLE_EQ(sdr.TunedFreq, c.expected);
    EXPECT_DOUBLE_EQ(host.PrevTunedFreq, c.expected);  // the marks do not travel
    EXPECT_EQ(host.tuningChanges, 1);
    // A left click tunes inside the band the dongle already delivers, so no set-frequency command
    // may go out.
    EXPECT_TRUE(SentFrequencies().empty());
}

// Pixel 7 is 7100350, 350 Hz above a whole kHz, and snaps down; pixel 9 is 7100450, 450 Hz from
// one neighbour and 550 Hz from the other, and stays; pixel 13 is 7100650, 350 Hz below 7101000,
// and snaps up. CW keeps the exact pointer frequency even with alignment on.
INSTANTIATE_TEST_SUITE_P(Cases, SpanClick,
                         ::testing::Values(ClickCase{"Above350Snaps", ModeUSB, true, 7, 7100000},
                                           ClickCase{"Above450Stays", ModeUSB, true, 9, 7100450},
                                           ClickCase{"Below350SnapsUp", ModeAM, true, 13, 7101000},
                                           ClickCase{"NeverInCw", ModeCW, true, 7, 7100350},
                                           ClickCase{"AlignOff", ModeUSB, false, 7, 7100350},
                                           ClickCase{"OnTheKilohertz", ModeLSB, true, 20, 7101000}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- right click ----------------------------------------------------------------------------

TEST_F(SpanFixture, RightClickOnThePassbandDoesNothing) {
    const TRect rect = sw.PassbandRect.Get();
    const int x = (rect.Left + rect.Right) / 2;
    EXPECT_EQ(span.TrackPointer(true, x, 100), TPlotCursor::Drag);
    ASSERT_TRUE(span.MouseInPassband);
    // Over the passband MouseX reads -1 instead of the pointer column; on the free plot it carries
    // the column, as the next test shows.
    EXPECT_EQ(span.MouseX, -1);
    const int32_t viewLeft = sw.ViewLeftFreq;

    span.WF1MouseDown(TMouseButton::Right, x);

    EXPECT_EQ(sw.ViewLeftFreq, viewLeft);
    EXPECT_EQ(fcd.PLLfreq, Dongle);
    // Counts only from the reset at the end of SetUp, so the writes that opened and tuned the
    // dongle there are not included.
    EXPECT_EQ(emu.written().size(), 0u);
    EXPECT_FALSE(host.PllDisplayDirty);
}

TEST_F(SpanFixture, RightClickRecentresTheDongleUnderThePointer) {
    EXPECT_EQ(span.TrackPointer(true, 100, 100), TPlotCursor::Cross);
    EXPECT_EQ(span.MouseX, 100);
    // Cleared by hand so that finding it set afterwards proves this click asked for the readback.
    host.DongleReadbackPending = false;
    const double hzPerPixel = sw.HzPerPixel;

    span.WF1MouseDown(TMouseButton::Right, 100);

    // The view is placed so that the tuned frequency lands on pixel 100. At 192000 / 835 = 229.94
    // Hz per pixel that is 7100000 - 22994.01, truncated to 7077005; the dongle goes to the middle
    // of the 192 kHz view, 7173005.
    const int32_t viewLeft = int32_t(7100000.0 - 100 * hzPerPixel);
    EXPECT_EQ(sw.ViewLeftFreq, viewLeft);
    EXPECT_EQ(span.ViewRightFreq, viewLeft + 192000);
    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{uint32_t(viewLeft + 96000)});
    EXPECT_EQ(fcd.PLLfreq, viewLeft + 96000);
    EXPECT_EQ(span.BandLeftFreq, viewLeft);
    EXPECT_EQ(span.BandRightFreq, viewLeft + 192000);
    // View and band start at the same frequency again, so the first bin is half of the 2048 bins
    // below the centre.
    EXPECT_EQ(sw.FirstBin, -1024);
    EXPECT_EQ(sw.TunedPixel, 100);  // the tuned frequency stayed, now under the pointer
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 7100000.0);
    EXPECT_TRUE(host.DongleReadbackPending);
    EXPECT_TRUE(host.PllDisplayDirty);
    // The host records the text on every call, successful or not. It tells this path from the
    // scale drag, which passes DongleAccessErrorText.
    EXPECT_EQ(host.failureTexts, std::vector<std::string>{DongleSetFrequencyErrorText});
    EXPECT_EQ(host.tuningChanges, 0);
}

TEST_F(SpanFixture, FrozenDongleIgnoresRightClicksAndScaleDrags) {
    fcd.LoFrozen = true;
    span.WF1MouseDown(TMouseButton::Right, 100);
    span.FF1ScaleMouseDown(TMouseButton::Left, 400);
    EXPECT_FALSE(span.ScaleDragLeft);
    // The presses were refused, so the moves and releases that follow must find no drag in
    // progress and change nothing.
    span.FF1ScaleMouseMove(300);
    span.FF1ScaleMouseUp();
    span.FF1ScaleMouseDown(TMouseButton::Right, 400);
    EXPECT_FALSE(span.ScaleDragRight);
    span.WF1MouseMove(300);
    span.WF1MouseUp();
    EXPECT_EQ(emu.written().size(), 0u);
    EXPECT_EQ(sw.ViewLeftFreq, Dongle - 96000);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 7100000.0);
    // Left clicks still tune inside the fixed band.
    span.WF1MouseDown(TMouseButton::Left, 10);
    EXPECT_EQ(host.tuningChanges, 1);
}

// --- passband drag --------------------------------------------------------------------------

TEST_F(SpanFixture, PassbandDragSlidesTheTunedFrequency) {
    sw.HzPerPixel = 50.0;
    // The rectangle depends on the scale, so it is rebuilt after HzPerPixel changes and before its
    // edge is read.
    span.UpdatePassbandDisplay();
    const TRect rect = sw.PassbandRect.Get();
    span.TrackPointer(true, rect.Left + 1, 10);
    int focus = 0;
    span.View.FocusMainWindow = [&] { ++focus; };

    span.WF1MouseDown(TMouseButton::Left, rect.Left + 1);
    EXPECT_TRUE(span.PassbandDrag);
    EXPECT_EQ(host.tuningChanges, 0);  // a press on the passband does not tune

    // Four pixels right of the press: 4 x 50 + 0.5 truncates to 200 Hz.
    span.WF1MouseMove(rect.Left + 5);
    EXPECT_DOUBLE_EQ(host.PrevTunedFreq, 7100000.0);  // the marks travel with the step
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 7100200.0);
    EXPECT_TRUE(span.StepUp);
    // Each step is measured from the previous move, not from the press: two pixels back give
    // -99.5, truncated to -99, hence 7100101. Measured from the press it would have been 7100100.
    span.WF1MouseMove(rect.Left + 3);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 7100101.0);  // (-2 x 50 + 0.5) truncated toward zero
    EXPECT_FALSE(span.StepUp);
    EXPECT_EQ(host.tuningChanges, 2);

    span.WF1MouseUp();
    EXPECT_FALSE(span.PassbandDrag);
    EXPECT_EQ(focus, 1);
    // After the release a move is no longer a drag, so the count of tuning changes stays at 2.
    span.WF1MouseMove(rect.Left + 40);
    EXPECT_EQ(host.tuningChanges, 2);
}

// --- scale drags ----------------------------------------------------------------------------

TEST_F(SpanFixture, LeftScaleDragMovesDongleViewAndTunedTogether) {
    // A round scale makes the ten pixel drag exactly 2300 Hz.
    sw.HzPerPixel = 230.0;
    host.DongleReadbackPending = false;
    const int32_t firstBin = sw.FirstBin;

    span.FF1ScaleMouseDown(TMouseButton::Left, 500);
    // Dragging the scale to the left brings higher frequencies into view, so the shift is
    // positive.
    span.FF1ScaleMouseMove(490);  // 10 pixels to the left

    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{uint32_t(Dongle + 2300)});
    EXPECT_EQ(fcd.PLLfreq, Dongle + 2300);
    EXPECT_EQ(sw.ViewLeftFreq, Dongle - 96000 + 2300);
    EXPECT_EQ(span.ViewRightFreq, Dongle + 96000 + 2300);
    EXPECT_EQ(span.BandLeftFreq, Dongle - 96000 + 2300);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 7102300.0);
    // Previous and current tuned frequency are equal because the view moved by the same amount:
    // the tuned mark keeps its pixel and has no distance to travel.
    EXPECT_DOUBLE_EQ(host.PrevTunedFreq, 7102300.0);
    // The first bin depends on the view's offset from the dongle, and both moved by 2300 Hz.
    EXPECT_EQ(sw.FirstBin, firstBin);
    EXPECT_TRUE(span.StepUp);
    EXPECT_TRUE(host.DongleReadbackPending);
    EXPECT_TRUE(host.PllDisplayDirty);
    EXPECT_EQ(host.tuningChanges, 1);
    EXPECT_EQ(host.failureTexts, std::vector<std::string>{DongleAccessErrorText});

    span.FF1ScaleMouseUp();
    EXPECT_FALSE(span.ScaleDragLeft);
    EXPECT_EQ(SentFrequencies().size(), 1u);  // nothing more at release
}

// Without a dongle the set-frequency command succeeds and stores nothing: the view, the band
// and the dongle frequency must still move together, as with a dongle.
TEST_F(SpanFixture, WithoutADongleScaleDragAndRightClickKeepViewBandAndDongleTogether) {
    // The dongle object asks the host for this flag through the callback given in the fixture, so
    // setting it after Open still takes effect.
    host.PlaybackOnly = true;
    sw.HzPerPixel = 230.0;

    span.FF1ScaleMouseDown(TMouseButton::Left, 500);
    span.FF1ScaleMouseMove(490);  // +2300 Hz
    span.FF1ScaleMouseUp();
    EXPECT_TRUE(emu.written().empty());
    EXPECT_EQ(fcd.PLLfreq, Dongle + 2300);
    EXPECT_EQ(sw.ViewLeftFreq, fcd.PLLfreq - 96000);
    EXPECT_EQ(span.BandLeftFreq, fcd.PLLfreq - 96000);
    EXPECT_EQ(span.BandRightFreq, fcd.PLLfreq + 96000);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 7102300.0);

    span.WF1MouseDown(TMouseButton::Right, 100);
    // The drag left the tuned frequency at 7102300, so the view starts at 7102300 - 23000 =
    // 7079300 and the dongle frequency becomes 7175300.
    const int32_t viewLeft = int32_t(7102300.0 - 100 * 230.0);
    EXPECT_EQ(sw.ViewLeftFreq, viewLeft);
    EXPECT_EQ(fcd.PLLfreq, viewLeft + 96000);
    EXPECT_EQ(span.BandLeftFreq, viewLeft);
    EXPECT_EQ(sw.FirstBin, -1024);
    EXPECT_TRUE(emu.written().empty());
}

struct PushCase {
    const char* name;
    double tuned;  // USB: passband tuned + 220 ... tuned + 2800
    int fromX, toX;
    int32_t shift;  // of view and dongle
    double pushedTuned;
};

// Unlike the left drag, which programs the dongle during the move, the right drag shifts the view
// at once and holds the dongle command back until release. The tuned frequency stays put unless
// the view edge reaches it.
class ScaleRightDrag : public SpanFixture, public ::testing::WithParamInterface<PushCase> {};

TEST_P(ScaleRightDrag, MovesViewAndDongleAndPushesTheTunedFrequencyAlong) {
    const PushCase& c = GetParam();
    sw.HzPerPixel = 230.0;
    sdr.TunedFreq = c.tuned;
    // Refreshes the occupied range for the new tuned frequency; the push is judged against that
    // range.
    span.UpdatePassbandDisplay();

    span.FF1ScaleMouseDown(TMouseButton::Right, c.fromX);
    span.WF1MouseMove(c.toX);  // a scale drag continues over the plot

    EXPECT_EQ(sw.ViewLeftFreq, Dongle - 96000 + c.shift);
    // Asked for at release; until the dongle took it, the chain keeps shifting by the old one.
    EXPECT_EQ(span.PendingPLLfreq, Dongle + c.shift);
    EXPECT_EQ(fcd.PLLfreq, Dongle);
    EXPECT_TRUE(SentFrequencies().empty());  // sent only at release
    EXPECT_TRUE(span.RetunePending);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, c.pushedTuned);
    EXPECT_DOUBLE_EQ(host.PrevTunedFreq, c.pushedTuned);
    // The occupied range includes the carrier as well as the passband, and both ends must remain
    // inside the view after the push.
    EXPECT_GE(span.OccupiedLowFreq, sw.ViewLeftFreq);
    EXPECT_LE(span.OccupiedHighFreq, span.ViewRightFreq);

    // The release arrives through the form here, not through the scale or plot handler, and must
    // still finish the drag and send the pending frequency.
    span.FormMouseUp();
    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{uint32_t(Dongle + c.shift)});
    EXPECT_EQ(fcd.PLLfreq, Dongle + c.shift);
    EXPECT_FALSE(span.RetunePending);
    EXPECT_FALSE(span.ScaleDragRight);
    // One change is reported even in the Inside case, where the tuned frequency did not move.
    EXPECT_EQ(host.tuningChanges, 1);
}

// In the first case the view's left edge moves to 6962900 and takes the carrier with it. In the
// second the right edge drops to 7143401, and subtracting the 2800 Hz passband top gives 7140601.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleRightDrag,
    ::testing::Values(
        // 30 px left: +6900; the carrier at 6960000 would leave on the left.
        PushCase{"CarrierAtTheLeftEdge", 6960000.0, 500, 470, 6900, 6962900.0},
        // 20 px right: trunc(-4600 + 0.5) = -4599; the passband top would leave on the right.
        PushCase{"PassbandAtTheRightEdge", 7144000.0, 500, 520, -4599, 7140601.0},
        // Well inside: nothing to push.
        PushCase{"Inside", 7052000.0, 500, 490, 2300, 7052000.0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- dB scale -------------------------------------------------------------------------------

TEST_F(SpanFixture, GainAndLevelQuarterShow120dBWithA5dBGrid) {
    int repaints = 0;
    span.View.Repaint = [&] { ++repaints; };
    sw.PlotRect.Set(TRect{0, 0, 835, 351});
    sw.GainPosCenter = 0.25;
    sw.LevelPosCenter = 0.25;
    span.GainChange();
    span.LevelChange();
    EXPECT_EQ(repaints, 2);
    EXPECT_EQ(sw.TopDb, 0);
    EXPECT_EQ(sw.BaseDb, -120);
    // 351 pixels over 120 dB make 29.25 pixels per 10 dB. The mapping carries on below the base
    // level, where these two levels lie off the plot.
    EXPECT_EQ(sw.LevelToY(-160) - sw.LevelToY(-150), 29);
    EXPECT_EQ(span.GridStepDb(), 5);

    const std::vector<TGridLine> grid = span.LevelGrid();
    // The grid runs from -160 to 0 dB whatever part is visible: 160 / 5 + 1 = 33 lines. Index 8 is
    // -160 + 40 = -120, the base level on the bottom edge.
    ASSERT_EQ(grid.size(), 33u);
    EXPECT_EQ(grid.front().LevelDb, -160);
    EXPECT_EQ(grid.front().Label, "-160");
    EXPECT_EQ(grid[8].LevelDb, -120);
    EXPECT_EQ(grid[8].Y, 351);
    EXPECT_EQ(grid.back().LevelDb, 0);
    EXPECT_EQ(grid.back().Y, 0);
    // Labels are padded on the left to three characters.
    EXPECT_EQ(grid.back().Label, "  0");
    EXPECT_TRUE(grid.back().ShowUnit);
    EXPECT_FALSE(grid[31].ShowUnit);
}

// The pairs sit on both sides of each threshold: 90, 50 and 22 pixels per 10 dB. At those heights
// the lines are 9, 10 and 11 pixels apart; a height of zero falls through to the coarsest step.
TEST(SpanGrid, StepFromTheHeightOf10dB) {
    const std::pair<int, int> cases[] = {{200, 1}, {90, 1}, {89, 2},  {50, 2},
                                         {49, 5},  {22, 5}, {21, 10}, {0, 10}};
    for (const auto& [pixels, step] : cases)
        EXPECT_EQ(TSpanModel::GridStepFor(pixels), step) << pixels;
}

TEST_F(SpanFixture, GainAtTheTopKeepsTheSpanPositive) {
    sw.PlotRect.Set(TRect{0, 0, 835, 351});
    sw.GainPosCenter = 1.0;
    span.GainChange();
    // Full gain stops at a span of 1 dB, because levels are scaled by dividing by the span. The
    // grid then has a line per dB from -160 to 0, which is 161.
    EXPECT_EQ(sw.DbSpan, 1);
    EXPECT_EQ(sw.TopDb - sw.BaseDb, 1);
    EXPECT_EQ(span.GridStepDb(), 1);
    EXPECT_EQ(span.LevelGrid().size(), 161u);
}

// --- span arithmetic ------------------------------------------------------------------------

TEST_F(SpanFixture, ScaleAndTunedPixelFollowTheView) {
    int scaleCalls = 0;
    span.View.ScaleChanged = [&] { ++scaleCalls; };
    span.UpdateScale();
    EXPECT_DOUBLE_EQ(span.ScaleStartKHz, 6956.0);
    EXPECT_DOUBLE_EQ(span.ScaleStopKHz, 7148.0);
    // 144000 Hz above the left edge is 626.25 pixels, rounded to 626.
    EXPECT_EQ(sw.TunedPixel, int32_t(144000.0 / (192000.0 / 835) + 0.5));
    EXPECT_EQ(scaleCalls, 1);
    EXPECT_DOUBLE_EQ(span.PixelToFrequency(417), 6956000.0 + 417 * 192000.0 / 835);
}

TEST_F(SpanFixture, ResizeToNothingNeverDividesByZero) {
    span.PlotResized(0, 0);
    // A width of zero is held at one pixel, so the whole 192 kHz falls on it and the scale stays
    // finite.
    EXPECT_EQ(sw.WF1Width, 1);
    EXPECT_DOUBLE_EQ(sw.HzPerPixel, 192000.0);
    span.PlotResized(1670, 400);
    EXPECT_DOUBLE_EQ(sw.HzPerPixel, 192000.0 / 1670);
    // A resize also rebuilds the passband rectangle, which reaches down to the new plot height.
    EXPECT_EQ(sw.PassbandRect.Get().Bottom, 400);
}

TEST_F(SpanFixture, FirstBinStaysInsideTheBand) {
    // At zoom 1 the only view inside the band is the centred one.
    EXPECT_EQ(span.FirstBinFor(Dongle - 96000, Dongle), -1024);
    EXPECT_EQ(span.FirstBinFor(Dongle + 500000, Dongle), -1024);
    // The difference of these two does not fit in 32 bits; the result must still be the clamped
    // bin, not a wrapped one.
    EXPECT_EQ(span.FirstBinFor(INT32_MIN, INT32_MAX), -1024);
    span.ZoomClick(8);  // the recording host does not move the dongle
    EXPECT_EQ(sw.FFTSize, 16384);
    // Bins are now 192000 / 16384 = 11.71875 Hz wide, and the band starts 8192 of them below the
    // centre.
    EXPECT_EQ(span.FirstBinFor(Dongle - 96000, Dongle), -8192);
    EXPECT_EQ(span.FirstBinFor(Dongle - 200000, Dongle), -8192);
    // The 24 kHz view starting here ends exactly at the band's upper edge: 72000 / 11.71875 =
    // 6144, the highest first bin that leaves 2048 bins to show. Anything further up is held
    // there.
    EXPECT_EQ(span.FirstBinFor(Dongle + 72000, Dongle), 6144);
    EXPECT_EQ(span.FirstBinFor(INT32_MAX, 0), 6144);
}

TEST_F(SpanFixture, SpanEdgesSaturateAtTheEndsOfTheRange) {
    // The upper edges would lie 96000 past the largest int32_t, so they stop at it while the left
    // edge keeps its true distance from the centre.
    span.SetSpanAround(INT32_MAX);
    EXPECT_EQ(span.BandRightFreq, INT32_MAX);
    EXPECT_EQ(span.ViewRightFreq, INT32_MAX);
    EXPECT_EQ(sw.ViewLeftFreq, INT32_MAX - 96000);
    span.SetSpanAround(0);
    // Negative edges are allowed; only the limits of the integer type saturate, so a centre of 0
    // still has a full half span below it.
    EXPECT_EQ(span.BandLeftFreq, -96000);
    EXPECT_EQ(sw.FirstBin, -1024);
}

TEST(SpanZoomSlots, OneSlotPerZoomFactor) {
    EXPECT_EQ(TSpanModel::ZoomSlot(1), 0);
    EXPECT_EQ(TSpanModel::ZoomSlot(2), 1);
    EXPECT_EQ(TSpanModel::ZoomSlot(4), 2);
    EXPECT_EQ(TSpanModel::ZoomSlot(8), 3);
    EXPECT_EQ(TSpanModel::ZoomSlot(16), 4);  // inside the 16 entries of ZoomLO
    // Anything but the five factors gives -1, including 32, which is a power of two but beyond the
    // largest zoom.
    for (int n : {0, 3, 5, 32, -1}) EXPECT_EQ(TSpanModel::ZoomSlot(n), -1) << n;
}

}  // namespace
