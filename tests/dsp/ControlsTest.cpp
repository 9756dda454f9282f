// The control laws and texts of the blanker, denoiser, squelch, Q factor and CW pitch controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/Controls.h"

namespace {

// Checks how gauge positions and typed text turn into receiver settings, against values worked out
// by hand. Functions that return a value are called directly, while those that write settings get
// a fresh TSDR whose fields are read back. The pitch dialog runs against Script, which plays the
// user from a list of answers and records each prompt and each text offered. The tests share no
// state, so they can run in any order.
TEST(Controls, GaugeLaws) {
    EXPECT_EQ(GaugeProgress(49.9, 100.0, 100), 50);
    EXPECT_EQ(GaugeProgress(-3.0, 100.0, 100), 0);
    EXPECT_EQ(GaugeProgress(130.0, 100.0, 1000), 1000);
    // A gauge without width gives 0 instead of the quotient 5 / 0.
    EXPECT_EQ(GaugeProgress(5.0, 0.0, 100), 0);

    struct Blanker {
        int32_t progress;
        float nb1, nb2;
    };
    // Both factors fall by 0.02 per step and stay 0.3 apart: at 50 they are 3.3 - 1.0 = 2.3 and
    // 3.0 - 1.0 = 2.0.
    for (const Blanker b :
         {Blanker{0, 3.3f, 3.0f}, Blanker{50, 2.3f, 2.0f}, Blanker{100, 1.3f, 1.0f}}) {
        TSDR sdr;
        ApplyBlankerLevel(sdr, b.progress);
        EXPECT_FLOAT_EQ(sdr.NB1Factor, b.nb1) << b.progress;
        EXPECT_FLOAT_EQ(sdr.NB2Factor, b.nb2) << b.progress;
    }
    EXPECT_FLOAT_EQ(DenoiserLevelFromProgress(310), 0.0155f);
    EXPECT_FLOAT_EQ(DenoiserLevelFromProgress(1000), 0.05f);

    EXPECT_FLOAT_EQ(SquelchThreshold(0.0, 200.0), 2e-7f);
    EXPECT_FLOAT_EQ(SquelchThreshold(100.0, 200.0), static_cast<float>(std::pow(0.5, 15) + 2e-7));
    // A position past the end counts as the full gauge, so the power term stops at 1.
    EXPECT_FLOAT_EQ(SquelchThreshold(400.0, 200.0), 1.0f + 2e-7f);
    // 0.3^15 is about 1.4e-8, so at 300 of 1000 the 2e-7 floor still dominates.
    EXPECT_FLOAT_EQ(SquelchThresholdFromProgress(300),
                    static_cast<float>(std::pow(0.3, 15) + 2e-7));
}

TEST(Controls, QfactorRadiusAndCaption) {
    EXPECT_DOUBLE_EQ(PeakRadiusFromPosition(0.0, 150.0), 0.947);
    EXPECT_DOUBLE_EQ(PeakRadiusFromPosition(150.0, 150.0), 0.997);
    EXPECT_DOUBLE_EQ(PeakRadiusFromProgress(550), 0.947 + 0.05 * 0.55);
    // The figure is (1 - radius) * 24000 / pi: 0.053 gives 404.9 and 0.003 gives 22.9, padded to
    // the same width.
    EXPECT_EQ(QfactorCaption(PeakRadiusFromPosition(0.0, 150.0)), "Bandwidth = 404.9 Hz");
    EXPECT_EQ(QfactorCaption(PeakRadiusFromPosition(150.0, 150.0)), "Bandwidth =  22.9 Hz");
}

TEST(Controls, CWPitchParsing) {
    struct Case {
        const char* text;
        bool ok;
        int32_t pitch;
    };
    const Case cases[] = {
        {"200", true, 200},   {"1000", true, 1000},
        {" 650 ", true, 650}, {"+700", true, 700},
        {"199", false, 0},    {"1001", false, 0},
        {"-600", false, 0},   {"", false, 0},
        {"abc", false, 0},    {"600.0", false, 0},
        {"6 00", false, 0},   {"600Hz", false, 0},
        {"0x258", false, 0},  {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No valid pitch is -1, so finding it afterwards proves that a rejected text left the
        // output alone.
        int32_t pitch = -1;
        EXPECT_EQ(ParseCWPitch(c.text, pitch), c.ok);
        EXPECT_EQ(pitch, c.ok ? c.pitch : -1);
    }
}

// A scripted input box: each answer is a text, or nullptr for Cancel; records what it showed.
struct Script {
    explicit Script(std::vector<const char*> a) : answers(std::move(a)) {}
    std::vector<const char*> answers;
    std::vector<std::string> prompts, shown;
    TInputBox Box() {
        // The returned box points back to this Script, which must outlive it.
        return [this](const std::string& title, const std::string& prompt, std::string& text) {
            EXPECT_EQ(title, CWPitchTitle);
            prompts.push_back(prompt);
            shown.push_back(text);
            // at() throws once the answers run out, so a dialog that keeps asking fails the test
            // instead of looping forever.
            const char* answer = answers.at(prompts.size() - 1);
            if (answer == nullptr) return false;
            text = answer;
            return true;
        };
    }
};

TEST(Controls, CWPitchDialogAsksAgainUntilValidOrCancel) {
    {
        Script s({"1001", "text", "1000"});
        int32_t pitch = 0;
        EXPECT_TRUE(AskCWPitch(s.Box(), 600, pitch));
        EXPECT_EQ(pitch, 1000);
        EXPECT_EQ(s.prompts, (std::vector<std::string>{CWPitchPrompt, CWPitchInvalidPrompt,
                                                       CWPitchInvalidPrompt}));
        EXPECT_EQ(s.shown,
                  (std::vector<std::string>{"600", "600", "600"}));  // the current pitch put back
    }
    for (const auto& answers :
         {std::vector<const char*>{nullptr}, std::vector<const char*>{"199", nullptr}}) {
        Script s(answers);
        int32_t pitch = 123;
        EXPECT_FALSE(AskCWPitch(s.Box(), 600, pitch));
        EXPECT_EQ(pitch, 123);
    }
}

TEST(Controls, SetCWPitchRedesignsAndCaption) {
    TSDR sdr;
    TModeFlags flags{};
    // Set before the call because the resonator is computed from it: PeakA2 is the radius squared,
    // 0.9801.
    sdr.PeakRadius = 0.99;
    SetCWPitch(sdr, flags, 800);
    EXPECT_EQ(sdr.CWPitch, 800.0f);
    EXPECT_TRUE(flags[ModeCW]);
    EXPECT_FALSE(flags[ModeUSB]);
    EXPECT_DOUBLE_EQ(sdr.PeakA2, 0.99 * 0.99);
    EXPECT_NE(sdr.PeakA1, 0.0);
    EXPECT_EQ(CWPitchMenuCaption(800), "Specify CW Pitch (now 800 Hz)...");
    EXPECT_STREQ(BlankerLabel(0), "Noise Blk 1");
    EXPECT_STREQ(BlankerLabel(1), "Noise Blk 2");
}

}  // namespace
