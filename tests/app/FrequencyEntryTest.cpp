// The arithmetic of the frequency digits and of every tuning gesture on them.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/FrequencyEntry.h"
#include "display/SpanModel.h"
#include "dsp/Sdr.h"
#include "engine/RunFlags.h"

namespace {

// The digits as the window shows them: blanks for hidden digits, the three separators in place.
std::string shown(const TFrequencyDigits& d) {
    // Digit 0 is the units digit, so the loop runs down from 9 to give the text in reading order.
    // Each hidden digit or separator still takes one blank, which keeps all texts 13 characters
    // long and lets the cases check positions too.
    std::string text;
    for (int k = 9; k >= 0; --k) {
        text += d.Visible[k] ? char('0' + d.Digit[k]) : ' ';
        if (k == 9) text += d.Point2Visible ? ',' : ' ';
        if (k == 6) text += d.Point1Visible ? ',' : ' ';
        if (k == 3) text += d.DRLabel2Visible ? ',' : ' ';
    }
    return text;
}

TEST(FrequencyDigits, DigitsSeparatorsAndBlanks) {
    const std::pair<double, const char*> cases[] = {
        {145950000.0, "  145,950,000"},
        {999.0, "         ,999"},
        {0.0, "         ,  0"},
        {2100000000.0, "2,100,000,000"},
        {7100000.4, "    7,100,000"},
        {7100000.5, "    7,100,001"},
        {1000.0, "        1,000"},
        {-84000.0, "         ,  0"},  // below the display: shown as 0
        {1e11, "9,999,999,999"},      // above it: all nines
        {std::numeric_limits<double>::quiet_NaN(), "         ,  0"},
    };
    // Hz are rounded to the nearest whole number, so 7100000.4 and 7100000.5 differ by one in the
    // last digit. The lowest separator stays visible even when no digit stands before it, as with
    // 999 and 0.
    for (const auto& [hz, text] : cases) EXPECT_EQ(shown(FrequencyDigits(hz)), text) << hz;

    const TFrequencyDigits d = FrequencyDigits(145950000.0);
    EXPECT_FALSE(d.Visible[9]);
    EXPECT_FALSE(d.Point2Visible);
    EXPECT_TRUE(d.Point1Visible);
    EXPECT_TRUE(d.DRLabel2Visible);
    const TFrequencyDigits small = FrequencyDigits(999.0);
    for (int k = 3; k <= 9; ++k) EXPECT_FALSE(small.Visible[k]) << k;
    for (int k = 0; k <= 2; ++k) EXPECT_TRUE(small.Visible[k]) << k;
    EXPECT_FALSE(small.Point1Visible);
}

TEST(FrequencyTexts, LabelsAndCaptions) {
    EXPECT_EQ(TunedLabelText(145950000.0), "Tuned at 145,950,000 Hz");
    // Rounding comes before the grouping, so 999.6 gains a separator as 1,000.
    EXPECT_EQ(TunedLabelText(999.6), "Tuned at 1,000 Hz");
    EXPECT_EQ(PllLabelText(145920000), "PLL freq = 145,920,000 Hz");
    EXPECT_EQ(ThousandsText(-84000.0), "-84,000");
    EXPECT_EQ(ThousandsText(0.0), "");  // "#,###" writes nothing for 0
    EXPECT_EQ(PlainDigitsText(7099999.5), "7100000");
    EXPECT_EQ(WheelStepMenuCaption(1000), "Mouse wheel step (now 1000 Hz)...");
    EXPECT_EQ(WheelStepInfoText(250), "Mouse wheel step = 250 Hz");
}

TEST(FrequencyStep, RangeOfTheSteppingRule) {
    // The limits apply to the frequency after the step and both belong to the range: 160000 -
    // 10000 = 150000 is accepted, and 2099999000 + 1000 = 2100000000 is the highest result
    // allowed. A refused step gives an empty result, not a clamped one.
    EXPECT_FALSE(StepFrequency(159999.0, -1, 10000));  // ends at 149999
    const TTuneResult low = StepFrequency(160000.0, -1, 10000);
    ASSERT_TRUE(low);
    EXPECT_EQ(*low, (TTuneRequest{150000.0, true, false}));
    EXPECT_TRUE(StepFrequency(2099999000.0, 1, 1000));
    EXPECT_FALSE(StepFrequency(2099999000.0, 1, 1001));
    // The sum is cut to whole Hz toward zero.
    EXPECT_EQ(StepFrequency(7100000.75, 1, 10)->NewFreq, 7100010.0);
    // NaN lies in no range, so it gives no request either.
    EXPECT_FALSE(StepFrequency(std::numeric_limits<double>::quiet_NaN(), 1, 10));
}

TEST(FrequencyEntry, ClickOnADigit) {
    TFrequencyEntry entry;
    entry.DigitEnter(5);
    // The step is ten to the power of the digit's number: digit 5 gives 100000. The left button
    // subtracts it, the right one adds it, and the middle one gives whole Hz without stepping.
    EXPECT_EQ(entry.DigitStep, 100000);
    EXPECT_EQ(entry.DigitMouseDown(TDigitButton::Left, 14200000.0, false)->NewFreq, 14100000.0);
    EXPECT_EQ(entry.DigitMouseDown(TDigitButton::Right, 14200000.0, false)->NewFreq, 14300000.0);
    EXPECT_EQ(entry.DigitMouseDown(TDigitButton::Middle, 14200000.4, false)->NewFreq, 14200000.0);
    EXPECT_TRUE(entry.DigitMouseDown(TDigitButton::Right, 14200000.0, false)->EcssHold);
    // Waiting for the redraw: ignored.
    EXPECT_FALSE(entry.DigitMouseDown(TDigitButton::Right, 14200000.0, true));
    // Left the digits: step 0.
    entry.DigitLeave(5);
    // Off the digits the click still gives a request, but one that keeps the frequency.
    EXPECT_EQ(entry.DigitMouseDown(TDigitButton::Right, 14200000.0, false)->NewFreq, 14200000.0);
}

// onDigit chooses the step: with the mouse on digit 3 it is 1000, otherwise the entry's WheelStep,
// set to 250 in the test.
struct WheelCase {
    int delta;
    int wheelDir;
    bool onDigit;
    double expected;
};

TEST(FrequencyEntry, WheelDirectionStepAndReversal) {
    const double tuned = 14200000.0;
    const WheelCase cases[] = {
        {120, 0, true, tuned + 1000},    {-120, 0, true, tuned - 1000},
        {120, 1, true, tuned - 1000},    {-120, 1, true, tuned + 1000},
        {120, 0, false, tuned + 250},    {-120, 1, false, tuned + 250},
        {0xFF88, 0, true, tuned - 1000},  // the 16-bit form of -120
        {15, 0, true, tuned + 1000},      // a fine wheel's small delta is still one step
        {-15, 0, false, tuned - 250},    {7, 2, false, tuned + 250},  // only 1 reverses
    };
    // Only the sign of delta counts, not its size. 0xFF88 is 65416, and read as a signed 16-bit
    // number it is 65416 - 65536 = -120, so it steps down. A wheelDir of 1 then swaps the two
    // directions.
    for (const WheelCase& c : cases) {
        TFrequencyEntry entry;
        entry.WheelStep = 250;
        entry.WheelDir = c.wheelDir;
        if (c.onDigit) entry.DigitEnter(3);
        // The last argument tells that a redraw is still pending; false lets the step through.
        const TTuneResult r = entry.WheelTune(c.delta, tuned, false);
        ASSERT_TRUE(r) << c.delta;
        EXPECT_EQ(r->NewFreq, c.expected) << c.delta << " dir " << c.wheelDir;
        EXPECT_TRUE(r->EcssHold);
    }
    TFrequencyEntry entry;
    EXPECT_FALSE(entry.WheelTune(120, tuned, true));  // at most one step per redraw
    // A delta of 0 has no direction, so it must give no request at all.
    EXPECT_FALSE(entry.WheelTune(0, tuned, false));
    // This entry still has its default WheelStep, and the refusal holds because that step is
    // larger than 500.
    EXPECT_FALSE(entry.WheelTune(-120, 150500.0, false));  // would end below 150000
}

TEST(FrequencyEntry, ArrowKeysMoveTheSelectionAndStep) {
    TFrequencyEntry entry;
    TTuneResult tune;
    // No digit under the mouse: every key passes on.
    EXPECT_FALSE(entry.KeyboardHook(TDigitKey::Left, true, 7100000.0, tune));

    entry.DigitEnter(0);
    // The return value tells whether the key was used up, and tune separately whether it asks for
    // a new frequency. At the end of the row the key is still used up though nothing moves.
    EXPECT_TRUE(entry.KeyboardHook(TDigitKey::Right, true, 7100000.0, tune));  // nothing past D0
    EXPECT_EQ(entry.CurrentDigit, 0);
    // Left goes to the higher digit number, since digit 0 is at the right. The step follows the
    // selection at once: digit 1 means 10 Hz.
    EXPECT_TRUE(entry.KeyboardHook(TDigitKey::Left, true, 7100000.0, tune));
    EXPECT_EQ(entry.CurrentDigit, 1);
    EXPECT_EQ(entry.DigitStep, 10);
    EXPECT_TRUE(entry.DigitHover);
    EXPECT_FALSE(tune);
    EXPECT_TRUE(entry.KeyboardHook(TDigitKey::Up, true, 7100000.0, tune));
    ASSERT_TRUE(tune);
    EXPECT_EQ(*tune, (TTuneRequest{7100010.0, true, false}));
    // The hook does not remember the frequency but steps from the one passed in, so Down gives
    // 7099990 and does not go back from the 7100010 of the Up before it.
    EXPECT_TRUE(entry.KeyboardHook(TDigitKey::Down, true, 7100000.0, tune));
    EXPECT_EQ(tune->NewFreq, 7099990.0);
    // Releases and other keys (letters, the space bar) are swallowed and do nothing.
    EXPECT_TRUE(entry.KeyboardHook(TDigitKey::Up, false, 7100000.0, tune));
    // Each call sets tune anew: the request left by the Down key is gone, so a caller cannot carry
    // it out twice.
    EXPECT_FALSE(tune);
    EXPECT_TRUE(entry.KeyboardHook(TDigitKey::Other, true, 7100000.0, tune));
    EXPECT_FALSE(tune);
    EXPECT_EQ(entry.CurrentDigit, 1);

    // Eight steps lead from digit 1 to digit 9; the other four must change nothing.
    for (int i = 0; i < 12; ++i) entry.KeyboardHook(TDigitKey::Left, true, 7100000.0, tune);
    EXPECT_EQ(entry.CurrentDigit, 9);  // nothing past D9
    EXPECT_EQ(entry.DigitStep, 1000000000);
    entry.DigitLeave(9);
    // With the mouse off the digits the hook lets keys through again, so that they can reach the
    // main window.
    EXPECT_FALSE(entry.KeyboardHook(TDigitKey::Other, true, 7100000.0, tune));
    EXPECT_EQ(entry.DigitStep, 0);
}

TEST(FrequencyEntry, MainWindowKeys) {
    const std::pair<char, TMainKeyAction> cases[] = {
        {'c', TMainKeyAction::Recentre},
        {'C', TMainKeyAction::Recentre},
        {'z', TMainKeyAction::Zap},
        {'Z', TMainKeyAction::Zap},
        {'l', TMainKeyAction::ReloadSettingsFrom},
        {'L', TMainKeyAction::ReloadSettingsFrom},
        {'s', TMainKeyAction::SaveSettingsAs},
        {'S', TMainKeyAction::SaveSettingsAs},
        {'r', TMainKeyAction::ReloadLastSettings},
        {'R', TMainKeyAction::ReloadLastSettings},
        {' ', TMainKeyAction::StartDirectEntry},
        {'\r', TMainKeyAction::CopyToCalibration},
        {'x', TMainKeyAction::None},
        {'5', TMainKeyAction::None},
    };
    // Letters act in either case. A number key does nothing here: direct entry is opened by the
    // space bar.
    for (const auto& [key, action] : cases) EXPECT_EQ(MainKeyAction(key), action) << key;
}

// Types the characters into the entry box as the box would: what it passes on is appended,
// Backspace removes the last character.
TFreqInResult type(TFrequencyEntry& entry, std::string& text, const std::string& keys) {
    // Keeps only the answer to the last key, which for the entries below is the Enter that closes
    // the box. text goes in by reference because FreqInKeyPress may rewrite it itself, as it does
    // for "k" and "m".
    TFreqInResult last;
    for (char key : keys) {
        last = entry.FreqInKeyPress(key, text);
        if (last.Action == TFreqInAction::PassToEdit) {
            if (key == '\b') {
                if (!text.empty()) text.pop_back();
            } else {
                text += key;
            }
        }
    }
    return last;
}

// An empty tuned means that the box closes without a tuning request.
struct EntryCase {
    const char* keys;
    std::optional<double> tuned;
};

TEST(FrequencyEntry, DirectEntry) {
    const EntryCase cases[] = {
        {"7100k\r", 7100000.0},
        {"7m\r", 7000000.0},
        {"14K\r", std::nullopt},
        {"2100M\r", 2100000000.0},
        {"2101m\r", std::nullopt},
        {"40000\r", std::nullopt},
        {"50000\r", std::nullopt},  // the lower end itself is refused
        // Below the dongle's range: the dongle could not follow, so the entry is refused.
        {"50001\r", std::nullopt},
        {"149999\r", std::nullopt},
        {"150000\r", 150000.0},
        {"7a1b0c0\r", std::nullopt},  // 7100 Hz
        {"71x00k\r", 7100000.0},      // letters are dropped, only "k" and "m" act
        {"7199\b\b00k\r", 7100000.0},
        {"k\r", std::nullopt},  // "k" on an empty entry leaves it empty
        {"\r", std::nullopt},
        {"99999999999999999999m\r", std::nullopt},
    };
    // Two traces: "7199", two Backspaces and "00" leave 7100, which "k" turns into 7100000. "14K"
    // gives 14000, which is below the range and refused. The entry of twenty nines must be refused
    // as well, not wrapped round to some valid frequency.
    for (const EntryCase& c : cases) {
        TFrequencyEntry entry;
        std::string text = entry.StartDirectEntry(145950000.0);
        EXPECT_EQ(text, "145950000");
        EXPECT_TRUE(entry.FreqInVisible);
        text.clear();  // the user replaces the text
        const TFreqInResult r = type(entry, text, c.keys);
        // Enter closes the box whether or not the number was accepted; a refused entry is not
        // asked for again.
        EXPECT_EQ(r.Action, TFreqInAction::Closed) << c.keys;
        EXPECT_FALSE(entry.FreqInVisible);
        // Has to be an ASSERT: the checks below read r.Tune, which must not be done when it is
        // empty.
        ASSERT_EQ(r.Tune.has_value(), c.tuned.has_value()) << c.keys;
        if (c.tuned) {
            EXPECT_EQ(r.Tune->NewFreq, *c.tuned) << c.keys;
            // The opposite of a wheel step or a digit click: a typed frequency can lie far away,
            // so the dongle is placed anew, and no ECSS hold is asked for.
            EXPECT_TRUE(r.Tune->ForceRecentre);
            EXPECT_FALSE(r.Tune->EcssHold);
        }
    }
    TFrequencyEntry entry;
    std::string text = "7100";
    // "k" acts at once on the text, multiplying it by 1000, and the letter itself is discarded so
    // that it never appears in the box.
    EXPECT_EQ(entry.FreqInKeyPress('k', text).Action, TFreqInAction::Discard);
    EXPECT_EQ(text, "7100000");
    EXPECT_EQ(entry.FreqInKeyPress('7', text).Action, TFreqInAction::PassToEdit);
    EXPECT_EQ(entry.FreqInKeyPress('\b', text).Action, TFreqInAction::PassToEdit);
    EXPECT_EQ(entry.FreqInKeyPress('.', text).Action, TFreqInAction::Discard);
}

// The main window's side of the tuning contract, recorded at the moment TuningChanged runs.
class RecordingHost : public TTuningHost {
  public:
    // Keeps a reference, so it must be given the same TSDR that CarryOutTuneRequest writes to, and
    // that object must outlive the host.
    explicit RecordingHost(TSDR& sdr) : sdr_(sdr) {}
    void TuningChanged() override {
        // The values are copied during the call because their order is what is tested: the old and
        // new frequency and the recentre flag must all be in place before TuningChanged runs.
        // Checking them afterwards would not show that.
        ++calls;
        tunedAtCall = sdr_.TunedFreq;
        prevAtCall = PrevTunedFreq;
        forceAtCall = ForceRecentre;
    }
    // No dongle is involved in these tests, so the retune is ignored and setting the frequency
    // reports success.
    void RetuneDongle(int32_t) override {}
    bool SetDongleFrequencyOrQuit(int32_t, const char*) override { return true; }

    int calls = 0;
    double tunedAtCall = 0, prevAtCall = 0;
    bool forceAtCall = false;

  private:
    TSDR& sdr_;
};

TEST(FrequencyEntry, RequestsFollowTheTuningContract) {
    TSDR sdr;
    TMainShared shared;
    RecordingHost host(sdr);
    sdr.TunedFreq = 7050000.0;

    TFrequencyEntry entry;
    std::string text;
    const TFreqInResult r = type(entry, text, "7100k\r");
    ASSERT_TRUE(r.Tune);
    CarryOutTuneRequest(*r.Tune, sdr, shared, host);
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(host.tunedAtCall, 7100000.0);
    // The old frequency has to be saved before the new one overwrites it, or both would read
    // 7100000 here.
    EXPECT_EQ(host.prevAtCall, 7050000.0);
    EXPECT_TRUE(host.forceAtCall);  // the dongle is placed anew
    EXPECT_EQ(shared.EcssHold.load(), 0);

    // Cleared by hand, since the typed entry above set it; the check after the wheel step then
    // shows only what that step does.
    host.ForceRecentre = false;
    entry.DigitEnter(3);
    // Digit 3 steps by 1000, so the wheel goes from the 7100000 just tuned to 7101000. The result
    // may be dereferenced unchecked because this step stays within the range.
    CarryOutTuneRequest(*entry.WheelTune(120, sdr.TunedFreq, false), sdr, shared, host);
    EXPECT_EQ(host.tunedAtCall, 7101000.0);
    EXPECT_EQ(host.prevAtCall, 7100000.0);
    EXPECT_FALSE(host.forceAtCall);
    EXPECT_EQ(shared.EcssHold.load(), ManualEcssHold);
}

TEST(WheelStepDialog, ValidatesAndAsksAgain) {
    struct Call {
        std::string title, prompt, text;
    };
    std::vector<Call> calls;
    // Answers the box in turn; nothing stands for Cancel.
    const auto ask = [&calls](int32_t current, std::deque<std::optional<std::string>> answers,
                              int32_t& step) {
        calls.clear();
        // AskWheelStep shows no window itself but calls the function it is given once for each
        // box. In that function text first holds the pre-filled value and, when it returns true,
        // the user's answer.
        return AskWheelStep(
            [&](const std::string& title, const std::string& prompt, std::string& text) {
                // Recorded before the answer replaces text, so calls[i].text is what the box was
                // pre-filled with.
                calls.push_back({title, prompt, text});
                // The list must hold an answer for each box that opens, since front() on an empty
                // deque is undefined.
                const std::optional<std::string> answer = answers.front();
                answers.pop_front();
                // On Cancel text stays as it was and the return value alone reports it.
                if (answer) text = *answer;
                return answer.has_value();
            },
            current, step);
    };

    int32_t step = 1000;
    // 9 and 100001 lie just outside the range of 10 to 100000 and each brings up another box. The
    // blanks around 500 do no harm.
    EXPECT_TRUE(ask(1000, {"9", "100001", " 500 "}, step));
    EXPECT_EQ(step, 500);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].title, "Modify the mouse wheel step size");
    EXPECT_EQ(calls[0].prompt, "Please enter the new value for the mouse wheel step in Hz");
    EXPECT_EQ(calls[0].text, "1000");
    EXPECT_EQ(calls[1].prompt,
              "Invalid value, please re-enter the new value for the mouse wheel step in Hz");
    EXPECT_EQ(calls[1].text, "1000");  // pre-filled with the old step again
    EXPECT_EQ(calls[2].title, "Modify the mouse wheel step size");

    // Both ends of the range are accepted.
    EXPECT_TRUE(ask(1000, {"10"}, step));
    EXPECT_EQ(step, 10);
    EXPECT_TRUE(ask(1000, {"100000"}, step));
    EXPECT_EQ(step, 100000);
    // Set back so that the last check can tell that neither the cancelled nor the unreadable
    // answer has written to step.
    step = 1000;
    EXPECT_FALSE(ask(1000, {"5", std::nullopt}, step));  // cancelled
    EXPECT_EQ(calls.size(), 2u);
    // A number out of range is asked for again, but text that is not a whole number ends the
    // dialog like a Cancel.
    EXPECT_FALSE(ask(1000, {"1.5k"}, step));  // not a whole number: no change, no second box
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(step, 1000);
}

}  // namespace
