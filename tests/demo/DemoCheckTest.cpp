// The headless check: the receiver live on the --demo layer in USB on the 2 m station plays the
// station's speech at a sound level, well over the pauses, without clipping.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/trevix-demo-check/DemoCheck.h"

TEST(DemoCheck, UsbStationPlaysWellOverTheNoise) {
    TDemoCheckOptions o;
    o.Seconds = 3.0;  // wall time; 12 s of the cards' time
    o.Speed = 4.0;
    o.SpeechFolder = TREVIX_DEMO_SPEECH_DIR;
    std::ostringstream out, err;
    const TDemoCheckResult r = RunDemoCheck(o, out, err);
    std::printf("%s", out.str().c_str());
    ASSERT_TRUE(r.Ok) << err.str();
    // 12 s at full speed; less where the input thread is slow (the cards' clock waits for it).
    EXPECT_GT(r.PlayedSeconds, 2.0);
    EXPECT_GT(r.SnrDb, 15.0);
    EXPECT_GT(r.RmsDbfs, -40.0);
    EXPECT_LT(r.PeakDbfs, -0.5);
    EXPECT_GT(r.SMeter, 0);
}

TEST(DemoCheck, CommandLine) {
    TDemoCheckOptions o;
    std::string error;
    EXPECT_TRUE(
        ParseDemoCheckOptions({"--mode", "LSB", "--tune", "7090000", "--seconds", "2"}, o, error))
        << error;
    EXPECT_EQ(o.Mode, 4);
    EXPECT_EQ(o.TuneHz, 7090000.0);
    EXPECT_FALSE(ParseDemoCheckOptions({"--seconds", "0"}, o, error));
    EXPECT_FALSE(ParseDemoCheckOptions({"--volume", "101"}, o, error));
    EXPECT_FALSE(ParseDemoCheckOptions({"extra"}, o, error));
}
