// trevix-listen: its command line, and a run of it on simulated devices.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/WaveAudioSim.h"
#include "tools/trevix-listen/ListenTool.h"

namespace {

// Each row is parsed into a fresh TListenOptions, so nothing carries over from one row to the
// next. The row without arguments pins the defaults: mode 5, 145.8 MHz and no card name.
TEST(RunListenTool, ParsesItsCommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        // A mode may be given as a name in either case or as a number: "am" gives 1, "ECSS" gives
        // 2 and "6" stays 6, while "7" is refused.
        int32_t mode;
        double tune;
        std::string card;
    };
    const Case cases[] = {
        {{}, true, 5, 145800000.0, ""},
        {{"--mode", "am", "--tune", "7100000"}, true, 1, 7100000.0, ""},
        {{"--mode", "6", "--output-card", "USB Audio"}, true, 6, 145800000.0, "USB Audio"},
        {{"--mode", "ECSS"}, true, 2, 145800000.0, ""},
        {{"--mode", "7"}, false, 0, 0, ""},
        {{"--mode"}, false, 0, 0, ""},
        {{"--tune", "100000"}, false, 0, 0, ""},
        {{"--tune", "7e6x"}, false, 0, 0, ""},
        {{"--volume", "101"}, false, 0, 0, ""},
        {{"--seconds", "0"}, false, 0, 0, ""},
        {{"--loud"}, false, 0, 0, ""},
        {{"stray"}, false, 0, 0, ""},
        // getopt_long's forms: a value after '=', an unambiguous abbreviation.
        {{"--mode=lsb", "--tu", "7100000"}, true, 4, 7100000.0, ""},
        {{"--simulate=yes"}, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        TListenOptions o;
        std::string error;
        const bool ok = ParseListenOptions(c.args, o, error);
        EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.args);
        // The options are compared only after a successful parse, so the zeros in the refused rows
        // are never checked; a refusal must leave a message instead.
        if (ok) {
            EXPECT_EQ(o.Mode, c.mode);
            EXPECT_EQ(o.TuneHz, c.tune);
            EXPECT_EQ(o.OutputCard, c.card);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(RunListenTool, PutsTheDongleBesideTheFrequency) {
    EXPECT_EQ(ListenCentreHz(145800000.0, 5), 145795000);  // USB: 5 kHz below
    EXPECT_EQ(ListenCentreHz(145800000.0, 4), 145805000);  // LSB: 5 kHz above
    EXPECT_EQ(ListenCentreHz(7100000.0, 1), 7092000);      // AM: 8 kHz below
    EXPECT_EQ(ListenCentreHz(7030000.0, 6), 7027000);      // CW: 3 kHz below
}

TEST(RunListenTool, RunsOnTheDongleAndTheNamedCard) {
    TSimWaveAudio wave;
    wave.AddInputDevice({"FUNcube Dongle V2.0: USB Audio (hw:1,0)",
                         std::make_shared<TSimToneSignal>(6000.0, 3000.0), 0.0});
    wave.AddOutputDevice({"HDMI", 0.0, 0});
    // The wanted card is added second, so a run that simply took the first output would fail the
    // checks below.
    const int card = wave.AddOutputDevice({"USB Headset", 0.0, 0});
    TListenOptions o;
    std::string error;
    // "Headset" is only part of the card's name, so this also covers matching by substring. The
    // 2.2 s leave room for the status line at 2.0 s before the run ends.
    ASSERT_TRUE(ParseListenOptions({"--output-card", "Headset", "--seconds", "2.2"}, o, error));
    std::ostringstream out, err;
    // The callback never asks for a stop, so the run has to end by its own time limit.
    EXPECT_EQ(RunListen(o, wave, nullptr, out, err, [] { return false; }), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("input: FUNcube Dongle V2.0: USB Audio (hw:1,0)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("output: USB Headset"), std::string::npos) << text;
    EXPECT_NE(text.find("   2.0 s  fill "), std::string::npos) << text;
    // Only the leading digits are compared, so small corrections around 8 / 6 = 1.3333 still
    // match.
    EXPECT_NE(text.find("ratio 1.33"), std::string::npos) << text;
    EXPECT_TRUE(err.str().empty()) << err.str();
    // One open means the card was not reopened on the way, and it must be closed again by the time
    // RunListen returns.
    EXPECT_EQ(wave.OutputStats(card).Opens, 1);
    EXPECT_FALSE(wave.OutputStats(card).IsOpen);
}

TEST(RunListenTool, EndsWithAnErrorWithoutTheDongle) {
    TSimWaveAudio wave;
    // An input does exist here, so the error must come from its name not matching, not from an
    // empty device list.
    wave.AddInputDevice({"Webcam", nullptr, 0.0});
    wave.AddOutputDevice({"HDMI", 0.0, 0});
    TListenOptions o;
    std::ostringstream out, err;
    EXPECT_EQ(RunListen(o, wave, nullptr, out, err, [] { return false; }), 1);
    EXPECT_NE(err.str().find("Funcube Dongle Pro Plus not found as waveIn device. Now quitting"),
              std::string::npos)
        << err.str();
}

TEST(RunListenTool, EndsWhenTheCardGoesAway) {
    TSimWaveAudio wave;
    wave.AddInputDevice({"FUNcube Dongle V2.0", nullptr, 0.0});
    const int card = wave.AddOutputDevice({"HDMI", 0.0, 0});
    TListenOptions o;
    std::ostringstream out, err;
    int polls = 0;
    auto interrupted = [&] {
        // The equality makes the card fail once, at the 20th poll, about 0.4 s into the run at 20
        // ms a poll.
        if (++polls == 20) wave.FailOutput(card);
        return polls > 5000;  // 100 s: only if the run does not end
    };
    EXPECT_EQ(RunListen(o, wave, nullptr, out, err, interrupted), 1);
    // Tells an end caused by the lost card from one forced by the poll limit above.
    EXPECT_LT(polls, 5000);
    EXPECT_NE(err.str().find("Audio output error: " + WaveErrorText(WaveNoDriver)),
              std::string::npos)
        << err.str();
}

}  // namespace
