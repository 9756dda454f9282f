// The dB scale of the spectrum window's logic half: LevelToY and the Gain and Level thumbs.
#include <gtest/gtest.h>

#include <vector>

#include "display/Palette.h"
#include "display/SWF.h"

namespace {

struct Scale {
    TSDR sdr;
    TSWState sw{sdr};
    Scale(double gain, double level, int height) {
        sw.GainPosCenter = gain;
        sw.LevelPosCenter = level;
        sw.ApplyGain();
        sw.ApplyLevel();
        sw.PlotRect.Set(TRect{0, 0, 835, height});
    }
};

TEST(LevelScale, GainAndLevelSetTheEdgesOfThePlot) {
    struct Case {
        double gain, level;
        int span, base, top;
    };
    const Case cases[] = {
        {0.0, 0.0, 160, -160, 0},
        {0.25, 0.25, 120, -120, 0},
        {0.19789474, 0.21263158, 128, -125, 3},  // the settings file's defaults
        {0.5, 1.0, 80, 0, 80},
        {1.0, 0.5, 1, -80, -79},      // a Gain thumb at the top still spans 1 dB
        {0.999, 0.0, 1, -160, -159},  // 0.16 dB truncates to 0: held at 1 as well
    };
    for (const Case& c : cases) {
        Scale s(c.gain, c.level, 351);
        EXPECT_EQ(s.sw.DbSpan, c.span) << c.gain;
        EXPECT_EQ(s.sw.BaseDb, c.base) << c.level;
        EXPECT_EQ(s.sw.TopDb, c.top) << c.gain << " " << c.level;
    }
}

TEST(LevelScale, LevelToYMapsTopToRowZeroAndBaseToTheBottom) {
    Scale s(0.25, 0.25, 351);  // -120 ... 0 dB
    EXPECT_EQ(s.sw.LevelToY(0.0), 0);
    EXPECT_EQ(s.sw.LevelToY(-120.0), 351);
    EXPECT_EQ(s.sw.LevelToY(-60.0), 176);  // 175.5 + 0.5
    // 10 dB are 29 pixels on this plot, which gives the grid its 5 dB step.
    EXPECT_EQ(s.sw.LevelToY(-160.0) - s.sw.LevelToY(-150.0), 29);
    // Below the base the points leave the plot downwards; the +0.5 rounds toward larger y.
    EXPECT_EQ(s.sw.LevelToY(-160.0), 468);
    EXPECT_EQ(s.sw.LevelToY(-0.1), 0);
    EXPECT_EQ(s.sw.LevelToY(-0.2), 1);
}

TEST(LevelScale, AZeroOrInvertedSpanNeverDividesByZero) {
    TSDR sdr;
    TSWState sw{sdr};
    sw.PlotRect.Set(TRect{0, 0, 835, 351});
    sw.TopDb = -50;
    sw.BaseDb = -50;  // as a span of 0 dB would leave it
    EXPECT_EQ(sw.LevelToY(-50.0), 0);
    EXPECT_EQ(sw.LevelToY(-51.0), 351);  // one dB fills the plot
    sw.BaseDb = -40;                     // inverted edges count as 1 dB, too
    EXPECT_EQ(sw.LevelToY(-51.0), 351);
}

TEST(SWState, WaterfallBitmapIsRecreatedFilledWithTheBrush) {
    TSDR sdr;
    TSWState sw{sdr};
    sw.CreateWaterfallBitmap(835, 351);
    ASSERT_EQ(sw.WaterfallBitmap.Width(), 835);
    ASSERT_EQ(sw.WaterfallBitmap.Height(), 351);
    const std::vector<uint8_t> line(835, 200);
    sw.WaterfallBitmap.ScrollUp(line.data(), 835);
    ASSERT_EQ(sw.WaterfallBitmap.Row(350)[3], 200);
    sw.CreateWaterfallBitmap(900, 400);  // a resize starts a new, empty waterfall
    EXPECT_EQ(sw.WaterfallBitmap.Width(), 900);
    EXPECT_EQ(sw.WaterfallBitmap.Row(350)[3], WaterfallFillIndex());
    EXPECT_EQ(sw.WaterfallBitmap.Row(399)[899], WaterfallFillIndex());
}

TEST(SWState, CopyTracesTakesTheValidPoints) {
    TSDR sdr;
    TSWState sw{sdr};
    for (int i = 0; i < 5; ++i) {
        sw.Trace[i] = TPoint{i, 10 + i};
        sw.AvgTrace[i] = TPoint{i, 20 + i};
    }
    sw.TraceWidth = 4;
    std::vector<TPoint> trace(100), avg;
    EXPECT_EQ(sw.CopyTraces(trace, avg), 4);
    ASSERT_EQ(trace.size(), 4u);
    ASSERT_EQ(avg.size(), 4u);
    EXPECT_EQ(trace[3], (TPoint{3, 13}));
    EXPECT_EQ(avg[0], (TPoint{0, 20}));
}

}  // namespace
