// The tuning contract of the main window with the spectrum window's span and zoom, on an
// emulated dongle: where the dongle goes, when it moves, what is sent to it, the zoom memory,
// the frozen dongle, ZAP, and what ends the program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "dongle/Tuning.h"

namespace {

// The codes expected right after a retune, in this order. They are compared as a whole list, so a
// command added, dropped or moved in the read-back makes the recentring tests fail.
const std::vector<int> ReadBackCodes = {166, 150, 154, 157, 153, 162, 102};

// Builds the complete expected traffic of one retune: a single SetFrequencyHz followed by the
// seven read-back codes. A second retune or a repeated read-back would make the sent list longer
// and fail the comparison.
std::vector<int> RetuneAndReadBack() {
    std::vector<int> codes = {FcdCommand::SetFrequencyHz};
    codes.insert(codes.end(), ReadBackCodes.begin(), ReadBackCodes.end());
    return codes;
}

// --- recentring -----------------------------------------------------------------------------

struct RecentreCase {
    // Becomes the last part of the test's name through the lambda at the instantiation, so it has
    // to be unique in the table and made of characters GoogleTest accepts in names.
    const char* name;
    int32_t mode;
    int zoom;
    double tuned;
    int32_t dongle;  // expected PLLfreq
};

// Each row of the table runs as a test of its own with a fresh fixture, so no row inherits the
// zoom, mode or dongle frequency of another.
class Recentre : public AppFixture, public ::testing::WithParamInterface<RecentreCase> {};

// Checks a forced recentre from end to end: where the dongle goes, what is sent, the view and band
// derived from it, and the flags left behind. The dongle starts at 30 MHz, far from every expected
// place, so a dongle that stayed put cannot pass.
TEST_P(Recentre, PlacesTheDongleByModeAndZoom) {
    const RecentreCase& c = GetParam();
    sdr.Mode = c.mode;
    sdr.TunedFreq = c.tuned;
    span.ZoomClick(c.zoom);
    StartAt(30000000, c.tuned);

    // With the previous frequency equal to the tuned one there is no tuning step, so the move
    // checked below comes from ForceRecentre alone.
    main.PrevTunedFreq = c.tuned;
    main.ForceRecentre = true;
    main.TuningChanged();

    EXPECT_EQ(fcd.PLLfreq, c.dongle);
    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{uint32_t(c.dongle)});
    EXPECT_EQ(SentCodes(), RetuneAndReadBack());  // the retune is read back at once
    // The view narrows with the zoom while the band stays 96000 Hz to each side. For EcssZoom8 the
    // view is 9644000 ± 12000, but the band is still 9644000 ± 96000.
    const int32_t halfSpan = 96000 / c.zoom;
    EXPECT_EQ(sw.ViewLeftFreq, c.dongle - halfSpan);
    EXPECT_EQ(span.ViewRightFreq, c.dongle + halfSpan);
    EXPECT_EQ(span.BandLeftFreq, c.dongle - 96000);
    EXPECT_EQ(span.BandRightFreq, c.dongle + 96000);
    // The first bin is counted from the dongle, and the view is 2048 bins wide at every zoom, so a
    // centred dongle gives -1024 each time: 1024 x 93.75 Hz = 96000 at zoom 1, 1024 x 5.859375 Hz
    // = 6000 at zoom 16.
    EXPECT_EQ(sw.FirstBin, -1024);
    EXPECT_FALSE(main.ForceRecentre);
    EXPECT_FALSE(main.DongleReadbackPending);
    EXPECT_TRUE(main.PllDisplayDirty);
    EXPECT_TRUE(main.FreqDisplayDirty);
    EXPECT_TRUE(sink.Fatals().empty());

    // Carrier modes put the tuned frequency, sideband modes the middle of the passband (tuned
    // to the outer edge) a quarter span from the dongle.
    const double q = 48000.0 / c.zoom;
    // Half the passband is cut to whole hertz before it is added, as the expected dongle
    // frequencies are whole too. UsbZoom1: 14200000 - 14153400 = 46600, and 1400 for half the
    // passband makes 48000.
    if (c.mode == ModeUSB) {
        EXPECT_EQ(c.tuned + int32_t(span.PassbandHiFreq - c.tuned) / 2 - c.dongle, q);
    } else if (c.mode == ModeLSB) {
        // The mirror image of USB: the passband lies below the tuned frequency and the dongle
        // above it. LsbZoom16: 3701600 - 3700000 = 1600, plus 1400 gives 3000 = 48000 / 16.
        EXPECT_EQ(c.dongle - (c.tuned - int32_t(c.tuned - span.PassbandLoFreq) / 2), q);
    } else {
        EXPECT_EQ(c.tuned - c.dongle, q);
    }
}

// The dongle frequencies are written out instead of computed, so they check the placement
// independently of the passband marks. For the carrier modes they are the tuned frequency less
// 48000 / zoom, as in FmZoom2: 29600000 - 24000 = 29576000.
INSTANTIATE_TEST_SUITE_P(Cases, Recentre,
                         ::testing::Values(RecentreCase{"AmZoom1", ModeAM, 1, 7100000, 7052000},
                                           RecentreCase{"UsbZoom1", ModeUSB, 1, 14200000, 14153400},
                                           RecentreCase{"LsbZoom1", ModeLSB, 1, 3700000, 3746600},
                                           RecentreCase{"CwZoom1", ModeCW, 1, 10110000, 10062000},
                                           RecentreCase{"EcssZoom8", ModeECSS, 8, 9650000, 9644000},
                                           RecentreCase{"FmZoom2", ModeFM, 2, 29600000, 29576000},
                                           RecentreCase{"UsbZoom4", ModeUSB, 4, 14200000, 14189400},
                                           RecentreCase{"LsbZoom16", ModeLSB, 16, 3700000,
                                                        3701600}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same placement seen on the plot. The dongle goes to 7052000, the view starts at 6956000, and
// (7100000 - 6956000) / 192000 = 0.75 of the width.
TEST_F(AppFixture, AmRecentreLeavesTheTunedFrequencyAtThreeQuarters) {
    StartAt(30000000, 7100000);
    main.ForceRecentre = true;
    main.TuningChanged();
    EXPECT_EQ(sw.ViewLeftFreq, 6956000);
    EXPECT_EQ(span.ViewRightFreq, 7148000);
    // Adding 0.5 before the cut to an integer rounds to the nearest pixel.
    EXPECT_EQ(sw.TunedPixel, int32_t(0.75 * PlotWidth + 0.5));
}

// A click at the very edge puts the upper part of the AM passband outside the view. A step to the
// same place would recentre, but a click must not, or the spectrum would jump under the mouse.
TEST_F(AppFixture, AClickNeverMovesTheDongleUnlessForced) {
    StartAt(7052000, 7100000);
    // The right edge of the plot, snapped to 7148000 = ViewRightFreq.
    span.WF1MouseDown(TMouseButton::Left, PlotWidth - 1);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 7148000.0);
    // Counts everything written, not just frequencies, so an unforced click may not cause a
    // read-back either.
    EXPECT_EQ(emu.written().size(), 0u);
    EXPECT_EQ(fcd.PLLfreq, 7052000);

    // The view has not moved, so the same pixel means 7148000 again. This time the dongle follows
    // to 7148000 - 48000 = 7100000.
    main.ForceRecentre = true;
    span.WF1MouseDown(TMouseButton::Left, PlotWidth - 1);
    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{7100000});
    EXPECT_EQ(fcd.PLLfreq, 7100000);
}

// Touching an edge already counts as reaching it, on both sides. Moving the dongle only then keeps
// small steps from retuning it each time.
TEST_F(AppFixture, AStepRecentresOnlyWhenThePassbandReachesAnEdge) {
    StartAt(7052000, 7100000);
    Step(7141000);  // AM passband 7135000 ... 7147000: inside
    EXPECT_TRUE(SentFrequencies().empty());
    EXPECT_DOUBLE_EQ(span.PassbandHiFreq, 7147000.0);  // the marks travelled with the step
    Step(7142000);                                     // the passband top reaches 7148000
    // 7142000 + 6000 equals the right edge, 7148000, so the dongle moves to 7142000 - 48000 =
    // 7094000 and the view becomes 6998000 ... 7190000.
    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{7094000});
    EXPECT_EQ(main.EcssHold, TMainState::ManualEcssHold);
    // Forgets the retune to 7094000, so that the next list holds only what the step to the left
    // sends.
    emu.resetObservation();
    // Tunes to 7004000, whose passband bottom is 7004000 - 6000 = 6998000, exactly the left edge
    // of the new view.
    Step(7094000 - 90000);  // the passband bottom leaves on the left
    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{7004000 - 48000});
}

// While the dongle is frozen the view cannot follow, so the tuned frequency is held within 6956000
// ... 7148000. The limit applies to the tuned frequency itself, not to its passband, which may
// stick out.
TEST_F(AppFixture, FrozenDongleClampsTheTunedFrequencyToTheView) {
    StartAt(7052000, 7147500);
    fcd.LoFrozen = true;
    main.ForceRecentre = true;  // not even a forced recentre moves a frozen dongle
    Step(7148500);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 7148000.0);  // ViewRightFreq
    Step(6900000);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 6956000.0);  // ViewLeftFreq
    EXPECT_EQ(emu.written().size(), 0u);
    EXPECT_EQ(fcd.PLLfreq, 7052000);
    EXPECT_TRUE(main.FreqDisplayDirty);
    // The request made while frozen is dropped: once the dongle is free again, a click (which
    // never moves the dongle by itself) leaves it where it is.
    EXPECT_FALSE(main.ForceRecentre);
    fcd.LoFrozen = false;
    span.WF1MouseDown(TMouseButton::Left, PlotWidth - 1);
    EXPECT_EQ(emu.written().size(), 0u);
    EXPECT_EQ(fcd.PLLfreq, 7052000);
}

// --- zoom -----------------------------------------------------------------------------------

struct ZoomRow {
    // The columns of a row hang together: fftSize is 2048 x zoom, dbReference is half of fftSize,
    // halfSpan is 96000 / zoom and hzPerBin is 192000 / fftSize. A new row has to keep these
    // relations.
    int zoom;
    int32_t fftSize;
    float dbReference;
    int32_t halfSpan;
    double hzPerBin;
};

class ZoomTable : public AppFixture, public ::testing::WithParamInterface<ZoomRow> {};

// Runs one zoom click from a known place and checks all that depends on the factor: FFT size,
// level reference, scale, dongle and view. These must change together, or the drawn columns no
// longer match the frequencies under them.
TEST_P(ZoomTable, GeometryAndDongleOfEachFactor) {
    const ZoomRow& r = GetParam();
    StartAt(7052000, 7100000);

    span.ZoomClick(r.zoom);

    EXPECT_EQ(sw.ZoomFactor, r.zoom);
    EXPECT_EQ(sw.FFTSize, r.fftSize);
    EXPECT_EQ(sw.DbReference, r.dbReference);
    EXPECT_EQ(sw.HalfSpan, r.halfSpan);
    EXPECT_DOUBLE_EQ(span.HzPerBin, r.hzPerBin);
    // Uses the plot's width in pixels, whereas HzPerBin comes from the FFT size, so the two are
    // checked separately.
    EXPECT_DOUBLE_EQ(sw.HzPerPixel, 2.0 * r.halfSpan / PlotWidth);
    EXPECT_EQ(span.ZoomingIn, r.zoom > 1);
    // Zoom 1 returns to its remembered dongle frequency; zooming in places it by mode (AM: the
    // tuned frequency a quarter span above the dongle).
    const int32_t dongle = r.zoom == 1 ? 7052000 : 7100000 - 48000 / r.zoom;
    EXPECT_EQ(fcd.PLLfreq, dongle);
    // Exactly one frequency goes out even at zoom 1, where the dongle already stands at 7052000: a
    // zoom click sends its frequency without comparing it with the present one.
    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{uint32_t(dongle)});
    EXPECT_EQ(sw.ViewLeftFreq, dongle - r.halfSpan);
    EXPECT_EQ(span.ViewRightFreq, dongle + r.halfSpan);
    EXPECT_EQ(span.ViewRightFreq - sw.ViewLeftFreq, 192000 / r.zoom);
    EXPECT_EQ(sw.FirstBin, -1024);  // the dongle in the middle column
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, 7100000.0);
    EXPECT_DOUBLE_EQ(span.ScaleStartKHz, sw.ViewLeftFreq * 0.001);
}

INSTANTIATE_TEST_SUITE_P(Rows, ZoomTable,
                         ::testing::Values(ZoomRow{1, 2048, 1024, 96000, 93.75},
                                           ZoomRow{2, 4096, 2048, 48000, 46.875},
                                           ZoomRow{4, 8192, 4096, 24000, 23.4375},
                                           ZoomRow{8, 16384, 8192, 12000, 11.71875},
                                           ZoomRow{16, 32768, 16384, 6000, 5.859375}));

// Each zoom factor remembers the dongle frequency it was left at. Zooming out restores it, while
// zooming in ignores it and places the dongle afresh by mode.
TEST_F(AppFixture, ZoomingOutReturnsToTheRememberedDongleFrequency) {
    StartAt(7052000, 7100000);
    span.Z4Click();
    // An ASSERT, because the later steps rely on this place: 7100000 - 48000 / 4 = 7088000.
    ASSERT_EQ(fcd.PLLfreq, 7088000);
    Step(7090000);  // inside 7064000 ... 7112000
    ASSERT_EQ(fcd.PLLfreq, 7088000);

    span.Z1Click();
    EXPECT_EQ(fcd.PLLfreq, 7052000);
    EXPECT_EQ(sw.ViewLeftFreq, 6956000);
    // Leaving zoom 4 stored its dongle frequency in that factor's slot, and this is what the later
    // return to zoom 4 reads.
    EXPECT_EQ(sdr.ZoomLO[TSpanModel::ZoomSlot(4)], 7088000);

    span.Z16Click();  // zooming in places by mode again
    // At zoom 16 the quarter span is 48000 / 16 = 3000 Hz, measured from the frequency tuned by
    // the step, 7090000.
    EXPECT_EQ(fcd.PLLfreq, 7090000 - 3000);
    span.Z4Click();  // zooming out: back to where zoom 4 was left
    EXPECT_EQ(fcd.PLLfreq, 7088000);
    span.Z4Click();  // the factor in use: the same steps, the same place
    EXPECT_EQ(fcd.PLLfreq, 7088000);
}

// Covers zero, factors between the supported ones, one above the largest and a negative one. A
// factor of 0 used as it stands would be a division by zero in the span.
TEST_F(AppFixture, ABadStoredZoomBehavesAsOne) {
    for (int bad : {0, 3, 5, 32, -8}) {
        StartAt(7052000, 7100000);
        // Leaves zoom 1 first, so that falling back to it is a visible change and not just the
        // starting state.
        span.Z4Click();
        span.ZoomClick(bad);
        EXPECT_EQ(sw.ZoomFactor, 1) << bad;
        EXPECT_EQ(sw.FFTSize, 2048) << bad;
        EXPECT_EQ(sw.HalfSpan, 96000) << bad;
        EXPECT_EQ(fcd.PLLfreq, 7052000) << bad;
    }
}

struct FrozenZoomCase {
    const char* name;
    int zoom;
    double tuned;
    // The tuned frequency less 5/8 of the view's width, then pushed back inside the band 6956000
    // ... 7148000.
    int32_t viewLeft;
    // The distance of the view's left edge from the dongle in bins, rounded to a whole bin.
    // Zoom8FiveEighths: (7085000 - 7052000) / 11.71875 = 2816.
    int32_t firstBin;
};

class FrozenZoom : public AppFixture, public ::testing::WithParamInterface<FrozenZoomCase> {};

// With the dongle frozen, zooming moves the view over the band instead of retuning. The view must
// never leave the band, as there is no data beyond it, and neither the tuned frequency nor the
// dongle may change.
TEST_P(FrozenZoom, ViewMovesInsideTheRecordedBand) {
    const FrozenZoomCase& c = GetParam();
    StartAt(7052000, c.tuned);
    fcd.LoFrozen = true;

    span.ZoomClick(c.zoom);

    const int32_t span2 = 192000 / c.zoom;
    EXPECT_EQ(sw.ViewLeftFreq, c.viewLeft);
    EXPECT_EQ(span.ViewRightFreq, c.viewLeft + span2);
    EXPECT_GE(sw.ViewLeftFreq, span.BandLeftFreq);
    EXPECT_LE(span.ViewRightFreq, span.BandRightFreq);
    EXPECT_EQ(sw.FirstBin, c.firstBin);
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, c.tuned);
    EXPECT_EQ(fcd.PLLfreq, 7052000);
    EXPECT_EQ(emu.written().size(), 0u);
}

// Zoom8PushedToTheTop: 7146000 - 15000 = 7131000 would end at 7155000, beyond the band, so the
// left edge becomes 7148000 - 24000 = 7124000. Zoom16FiveEighths: -59500 / 5.859375 is about
// -10154.67, which gives bin -10155.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrozenZoom,
    ::testing::Values(FrozenZoomCase{"Zoom1WholeBand", 1, 7100000, 6956000, -1024},
                      // 7100000 - 12000 - 3000: the tuned frequency at 5/8 of the 24 kHz width.
                      FrozenZoomCase{"Zoom8FiveEighths", 8, 7100000, 7085000, 2816},
                      FrozenZoomCase{"Zoom8PushedToTheTop", 8, 7146000, 7124000, 6144},
                      FrozenZoomCase{"Zoom8PushedToTheBottom", 8, 6957000, 6956000, -8192},
                      FrozenZoomCase{"Zoom16FiveEighths", 16, 7000000, 6992500, -10155}),
    [](const auto& info) { return std::string(info.param.name); });

// The frozen placement seen on the plot: 7100000 lies 15000 Hz into a view 24000 Hz wide, which is
// 0.625.
TEST_F(AppFixture, FrozenZoom8PutsTheTunedFrequencyAtFiveEighths) {
    StartAt(7052000, 7100000);
    fcd.LoFrozen = true;
    span.Z8Click();
    EXPECT_EQ(sw.TunedPixel, int32_t(0.625 * PlotWidth + 0.5));
}

// --- ZAP ------------------------------------------------------------------------------------

struct ZapCase {
    const char* name;
    int32_t mode;
    double tuned;
    double expected;
};

class ZapClick : public AppFixture, public ::testing::WithParamInterface<ZapCase> {};

// In AM, USB and LSB a ZAP rounds to the nearest whole kilohertz, so 7100499 goes down to 7100000
// and 7050600 up to 7051000. In the other modes the click leaves the frequency alone and only sets
// ZapPending.
TEST_P(ZapClick, RoundsInAmAndSidebandModesOnly) {
    const ZapCase& c = GetParam();
    sdr.Mode = c.mode;
    StartAt(7052000, c.tuned);
    // Cleared first, so that the flag checked below can only come from ZAPClick.
    main.FreqDisplayDirty = false;

    main.ZAPClick();

    EXPECT_TRUE(main.ZapPending);  // the next block snaps CW to the peak
    EXPECT_DOUBLE_EQ(sdr.TunedFreq, c.expected);
    const bool moved = c.expected != c.tuned;
    EXPECT_EQ(bool(main.FreqDisplayDirty), moved);
    if (moved) {
        // Checked only after a real move: the frequency from before the rounding is kept as the
        // previous one.
        EXPECT_DOUBLE_EQ(main.PrevTunedFreq, c.tuned);
    }
    EXPECT_TRUE(SentFrequencies().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ZapClick,
                         ::testing::Values(ZapCase{"Usb", ModeUSB, 7099600, 7100000},
                                           ZapCase{"Am", ModeAM, 7100499, 7100000},
                                           ZapCase{"Lsb", ModeLSB, 7050600, 7051000},
                                           ZapCase{"Fm", ModeFM, 7099600, 7099600},
                                           ZapCase{"Ecss", ModeECSS, 7099600, 7099600},
                                           ZapCase{"Cw", ModeCW, 7099600, 7099600}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- failures -------------------------------------------------------------------------------

TEST_F(AppFixture, ARefusedRetuneEndsTheProgram) {
    StartAt(7052000, 7100000);
    emu.injectFault(FcdCommand::SetFrequencyHz, HidFault::StatusZero, 1);
    main.ForceRecentre = true;
    main.TuningChanged();
    // The whole list is compared, so the refusal must be reported once and not again by a later
    // step of the same call.
    EXPECT_EQ(sink.Fatals(), std::vector<std::string>{DongleAccessErrorText});
}

// Here the fault sits in the read-back that follows the retune. A failed read-back is not left
// pending, or every later call would report the same error again.
TEST_F(AppFixture, AFailedReadBackEndsTheProgram) {
    StartAt(7052000, 7100000);
    emu.injectFault(FcdCommand::GetBiasTee, HidFault::StatusZero, 1);
    main.ForceRecentre = true;
    main.TuningChanged();
    EXPECT_EQ(sink.Fatals(), std::vector<std::string>{DongleAccessErrorText});
    main.TuningChanged();  // nothing pending: no second read-back
    EXPECT_EQ(sink.Fatals().size(), 1u);
}

struct GestureFailure {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing and act
    // only on the model they are given.
    void (*gesture)(TSpanModel&);
    const char* text;
};

class RefusedGesture : public AppFixture, public ::testing::WithParamInterface<GestureFailure> {};

// Each gesture that retunes must report a refusal with its own text. Only the first message is
// compared, because a gesture of several mouse events may report more than one; the ASSERT keeps
// front() from being called on an empty list.
TEST_P(RefusedGesture, EndsTheProgramWithItsText) {
    StartAt(7052000, 7100000);
    emu.injectFault(FcdCommand::SetFrequencyHz, HidFault::StatusZero);
    GetParam().gesture(span);
    ASSERT_FALSE(sink.Fatals().empty());
    EXPECT_EQ(sink.Fatals().front(), GetParam().text);
}

// The same gestures with the dongle closed and playback only: they must neither report an error
// nor touch the device.
TEST_P(RefusedGesture, NeverWithoutADongle) {
    StartAt(7052000, 7100000);
    fcd.Close();
    main.PlaybackOnly = true;
    // Comes after Close, so that traffic from the setup is not counted in ioCount.
    emu.resetObservation();
    GetParam().gesture(span);
    EXPECT_TRUE(sink.Fatals().empty());
    EXPECT_EQ(emu.ioCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedGesture,
    ::testing::Values(
        GestureFailure{"RightClick",
                       [](TSpanModel& s) { s.WF1MouseDown(TMouseButton::Right, 100); },
                       DongleSetFrequencyErrorText},
        GestureFailure{"LeftScaleDrag",
                       [](TSpanModel& s) {
                           // No release follows in this row, so the error must already appear
                           // while the mouse is being dragged.
                           s.FF1ScaleMouseDown(TMouseButton::Left, 400);
                           s.FF1ScaleMouseMove(390);
                       },
                       DongleAccessErrorText},
        GestureFailure{"RightScaleDragRelease",
                       [](TSpanModel& s) {
                           s.FF1ScaleMouseDown(TMouseButton::Right, 400);
                           s.FF1ScaleMouseMove(390);
                           s.FF1ScaleMouseUp();
                       },
                       DongleAccessErrorText},
        GestureFailure{"Zoom", [](TSpanModel& s) { s.Z2Click(); }, DongleAccessErrorText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppFixture, ReadBackWithoutADongleClearsGainAndFilters) {
    fcd.Close();
    main.PlaybackOnly = true;
    // Values other than zero, so that the clearing can be seen.
    fcd.IFGain = 15;
    fcd.RFFilter = 3;
    fcd.IFFilter = 2;
    emu.resetObservation();
    int viewCalls = 0;
    main.View.DongleStateChanged = [&] { ++viewCalls; };
    // RefreshDongleState works only while this flag is set and clears it, as the second call at
    // the end shows.
    main.DongleReadbackPending = true;
    main.RefreshDongleState();
    EXPECT_EQ(fcd.IFGain, 0);  // a later save stores an IF gain of 0
    EXPECT_EQ(fcd.RFFilter, 0);
    EXPECT_EQ(fcd.IFFilter, 0);
    EXPECT_TRUE(sink.Fatals().empty());
    EXPECT_EQ(emu.ioCount(), 0);
    EXPECT_FALSE(main.DongleReadbackPending);
    // The view is told even without a dongle, since the values it shows have just been cleared.
    EXPECT_EQ(viewCalls, 1);
    main.RefreshDongleState();  // nothing pending: nothing happens
    EXPECT_EQ(viewCalls, 1);
}

// --- bad input ------------------------------------------------------------------------------

struct ExtremeCase {
    int32_t dongle;
    double tuned;
};

class ExtremeFrequencies : public AppFixture, public ::testing::WithParamInterface<ExtremeCase> {};

// Drives clicks, drags, zooms and recentres from frequencies at the ends of the integer and dongle
// ranges. StartAt runs once, so each round goes on from whatever state the round before left.
TEST_P(ExtremeFrequencies, NoOverflowAndTheFirstBinStaysInsideTheFFT) {
    StartAt(GetParam().dongle, GetParam().tuned);
    // The view takes 2048 bins, so the last allowed first bin is fftSize / 2 - 2048. At zoom 1
    // both limits are -1024 and leave a single value; at zoom 8 they are -8192 and 6144.
    auto firstBinInside = [&] {
        const int32_t fftSize = sw.FFTSize;
        EXPECT_GE(sw.FirstBin, -fftSize / 2);
        EXPECT_LE(sw.FirstBin, fftSize / 2 - 2048);
        EXPECT_GT(sw.HzPerPixel, 0.0);
    };
    for (const int zoom : {1, 2, 4, 8, 16}) {
        for (const int32_t mode : {ModeAM, ModeLSB, ModeUSB}) {
            sdr.Mode = mode;
            span.ZoomClick(zoom);
            firstBinInside();
            main.ForceRecentre = true;
            main.TuningChanged();
            firstBinInside();
            span.WF1MouseDown(TMouseButton::Left, PlotWidth - 1);
            span.WF1MouseDown(TMouseButton::Right, 0);
            firstBinInside();
            // Drags over the full plot width, with one button to the right and with the other to
            // the left, to get the largest shift a drag within the plot can ask for.
            span.FF1ScaleMouseDown(TMouseButton::Right, 0);
            span.FF1ScaleMouseMove(PlotWidth);
            span.FF1ScaleMouseUp();
            span.FF1ScaleMouseDown(TMouseButton::Left, PlotWidth);
            span.FF1ScaleMouseMove(0);
            span.FF1ScaleMouseUp();
            span.PassBandChange(0.0, 1.0);
            // Repeats the zoom with the frozen placement, which moves the view instead of the
            // dongle. The flag is cleared afterwards so that the next round can retune again.
            fcd.LoFrozen = true;
            span.ZoomClick(zoom);
            firstBinInside();
            fcd.LoFrozen = false;
        }
    }
}

// --- the dongle's range ----------------------------------------------------------------------

// Whatever sets the tuned frequency, it stays within 150 kHz ... 2.1 GHz, and the dongle is
// never asked for a frequency outside that range (once a recentre in AM at 50001 Hz sent it
// 2001 Hz, and a negative placement went out as its unsigned pattern).
struct RangeCase {
    const char* name;
    int32_t mode;
    int zoom;
    double tuned;        // stored before a forced recentre
    double expectTuned;  // after TuningChanged
    int32_t expectDongle;
};

class DongleRange : public AppFixture, public ::testing::WithParamInterface<RangeCase> {};

// Starts from an ordinary frequency and then writes the bad value straight into TunedFreq, as a
// stored setting would arrive. TuningChanged has to bring both the tuned frequency and the dongle
// into range before anything is sent.
TEST_P(DongleRange, RecentreNearTheEndsKeepsBothInside) {
    const RangeCase& c = GetParam();
    sdr.Mode = c.mode;
    span.ZoomClick(c.zoom);
    StartAt(7052000, 7100000.0);

    main.PrevTunedFreq = sdr.TunedFreq;
    sdr.TunedFreq = c.tuned;
    main.ForceRecentre = true;
    main.TuningChanged();

    EXPECT_EQ(sdr.TunedFreq, c.expectTuned);
    EXPECT_EQ(fcd.PLLfreq, c.expectDongle);
    EXPECT_EQ(SentFrequencies(), std::vector<uint32_t>{uint32_t(c.expectDongle)});
    // The tuned frequency is inside the band around the dongle.
    EXPECT_GE(sdr.TunedFreq, span.BandLeftFreq);
    EXPECT_LE(sdr.TunedFreq, span.BandRightFreq);
    EXPECT_TRUE(sink.Fatals().empty());
}

// AmJustAbove limits only the dongle: 190000 - 48000 = 142000 becomes 150000 while the tuned
// frequency stays. UsbAtTheTop needs no limit for the dongle, as 2100000000 - 46600 is inside the
// range.
INSTANTIATE_TEST_SUITE_P(
    Cases, DongleRange,
    ::testing::Values(
        // AM places the dongle 48000 Hz below the tuned frequency: at 50001 that was 2001 Hz.
        RangeCase{"Am50001", ModeAM, 1, 50001.0, 150000.0, 150000},
        RangeCase{"AmAtTheLowEnd", ModeAM, 1, 150000.0, 150000.0, 150000},
        RangeCase{"AmJustAbove", ModeAM, 1, 190000.0, 190000.0, 150000},
        RangeCase{"AmZoom16", ModeAM, 16, 151000.0, 151000.0, 150000},
        RangeCase{"Negative", ModeUSB, 1, -5000.0, 150000.0, 150000},
        RangeCase{"NotANumber", ModeAM, 1, std::nan(""), 150000.0, 150000},
        // LSB places the dongle above the tuned frequency.
        RangeCase{"LsbAtTheTop", ModeLSB, 1, 2100000000.0, 2100000000.0, 2100000000},
        RangeCase{"AboveTheTop", ModeLSB, 1, 2147483647.0, 2100000000.0, 2100000000},
        RangeCase{"UsbAtTheTop", ModeUSB, 1, 2100000000.0, 2100000000.0, 2099953400}),
    [](const auto& info) { return std::string(info.param.name); });

// Near the low end the view shows frequencies that cannot be tuned, so clicks and drags there can
// ask for values below the range.
TEST_F(AppFixture, ClicksBesideTheLowEndAndScaleDragsStayInsideTheRange) {
    sdr.Mode = ModeAM;
    StartAt(150000, 150000.0);                  // the view reaches down to 54000 Hz
    span.WF1MouseDown(TMouseButton::Left, 10);  // about 56 kHz
    EXPECT_EQ(sdr.TunedFreq, 150000.0);

    // Scale drags move the dongle by the drag: it stops at the end of the range.
    span.FF1ScaleMouseDown(TMouseButton::Left, 0);
    span.FF1ScaleMouseMove(PlotWidth);  // drag right: lower frequencies come into view
    span.FF1ScaleMouseUp();
    span.FF1ScaleMouseDown(TMouseButton::Right, 0);
    span.FF1ScaleMouseMove(PlotWidth);
    span.FF1ScaleMouseUp();
    span.WF1MouseDown(TMouseButton::Right, PlotWidth - 1);
    for (const uint32_t sent : SentFrequencies()) {
        EXPECT_GE(sent, DongleMinHz);
        EXPECT_LE(sent, DongleMaxHz);
    }
    // Compared as signed numbers, so that a negative PLLfreq fails instead of passing as a huge
    // unsigned one.
    EXPECT_GE(fcd.PLLfreq, int32_t(DongleMinHz));
    EXPECT_GE(sdr.TunedFreq, 150000.0);
    EXPECT_TRUE(sink.Fatals().empty());
}

TEST_F(AppFixture, AFrequencyOutsideTheRangeIsNeverSent) {
    StartAt(7052000, 7100000.0);
    // A value outside the range is not an error: it is moved to the nearer end, sent, and the call
    // succeeds.
    EXPECT_TRUE(main.SetDongleFrequencyOrQuit(-5, DongleAccessErrorText));
    EXPECT_TRUE(main.SetDongleFrequencyOrQuit(2147483647, DongleAccessErrorText));
    EXPECT_EQ(SentFrequencies(), (std::vector<uint32_t>{150000, 2100000000}));
    EXPECT_EQ(fcd.PLLfreq, 2100000000);
    // With a correction factor the dongle's own value stays inside: 150000 x 1.001 rounded up.
    EXPECT_EQ(TMainState::ClampToDongleRange(0.0, 1.001), 150150);
    // The upper end scales in the same way: 2100000000 x 0.999 = 2097900000.
    EXPECT_EQ(TMainState::ClampToDongleRange(3e9, 0.999), 2097900000);
    // A correction factor of zero counts as no correction, so a frequency inside the range comes
    // back unchanged.
    EXPECT_EQ(TMainState::ClampToDongleRange(7e6, 0.0), 7000000);
}

// Pairs zero with the largest 32-bit integer in all four combinations, where adding or subtracting
// a half span of 96000 would pass the ends of the type, and adds both ends of the dongle's own
// range.
INSTANTIATE_TEST_SUITE_P(Cases, ExtremeFrequencies,
                         ::testing::Values(ExtremeCase{0, 0.0}, ExtremeCase{0, 2147483647.0},
                                           ExtremeCase{2147483647, 0.0},
                                           ExtremeCase{2147483647, 2147483647.0},
                                           ExtremeCase{150000, 150000.0},
                                           ExtremeCase{2100000000, 2099990000.0}));

}  // namespace
