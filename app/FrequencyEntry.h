// The arithmetic of the main window's frequency display and of every tuning gesture on it: the
// ten digits D9 ... D0 with their separators, clicks on a digit, the mouse wheel, the arrow keys
// while the mouse rests on a digit, the single-key shortcuts, direct entry after the space bar,
// and the wheel-step dialog.
//
// Nothing here tunes by itself. A gesture that changes the tuned frequency returns a
// TTuneRequest, which the main window carries out with the tuning contract: PrevTunedFreq =
// TunedFreq, TunedFreq = NewFreq, EcssHold = 300 when asked, ForceRecentre when asked, then
// TuningChanged. No request: the frequency stays (out-of-range steps and entries are refused
// silently).
//
// GUI thread only. The digits are identified by their weight: 0 for D0 (units) ... 9 for D9
// (billions).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "dsp/Controls.h"

class TSDR;
class TTuningHost;
struct TMainShared;

// Steps and wheel moves must land within this range (Hz).
inline constexpr int32_t MinStepFreq = 150000;
inline constexpr int32_t MaxTuneFreq = 2100000000;
// Direct entry accepts MinStepFreq ... MaxTuneFreq (Hz), the dongle's range: a lower entry would
// tune where the dongle cannot follow. (Entries at or below MinEntryFreq were always refused;
// those between it and MinStepFreq are refused now as well.)
inline constexpr int32_t MinEntryFreq = 50000;
// Blocks during which the ECSS carrier follow rests after a manual step.
inline constexpr int32_t ManualEcssHold = 300;

// Digit colours as 0xRRGGBB.
inline constexpr uint32_t DigitNormalColour = 0xDAE8F1;    // RGB (218, 232, 241)
inline constexpr uint32_t DigitSelectedColour = 0x00FF00;  // lime

inline constexpr char WheelHintText[] = "Use the mouse wheel to increase/decrease";
inline constexpr char SpaceBarHintText[] = "Press the Space Bar for direct entry";
inline constexpr char WheelStepDialogTitle[] = "Modify the mouse wheel step size";
inline constexpr char WheelStepPrompt[] =
    "Please enter the new value for the mouse wheel step in Hz";
inline constexpr char WheelStepInvalidPrompt[] =
    "Invalid value, please re-enter the new value for the mouse wheel step in Hz";
inline constexpr int32_t MinWheelStep = 10;
inline constexpr int32_t MaxWheelStep = 100000;

struct TTuneRequest {
    double NewFreq = 0.0;        // Hz
    bool EcssHold = false;       // set EcssHold to ManualEcssHold (digits, wheel, arrow keys)
    bool ForceRecentre = false;  // place the dongle anew around NewFreq (direct entry)
    friend bool operator==(const TTuneRequest&, const TTuneRequest&) = default;
};
using TTuneResult = std::optional<TTuneRequest>;

// The tuning contract for a request: host.PrevTunedFreq = sdr.TunedFreq, sdr.TunedFreq =
// NewFreq, shared.EcssHold = ManualEcssHold and host.ForceRecentre when asked, then
// host.TuningChanged(). The main window's state is host and shared at once.
void CarryOutTuneRequest(const TTuneRequest& request, TSDR& sdr, TMainShared& shared,
                         TTuningHost& host);

// What the ten digits show for a tuned frequency: v = trunc(tuned + 0.5) split into decimal
// digits. Leading zeros are blank (D0 always shows); Point2 (after D9) shows with D9, Point1
// (after D6) with D6, DRLabel2 (after D3) always. A frequency outside 0 ... 9999999999 Hz shows
// as the nearer end, so every digit is 0 ... 9.
struct TFrequencyDigits {
    std::array<int, 10> Digit{};  // by weight
    std::array<bool, 10> Visible{};
    bool Point2Visible = false;
    bool Point1Visible = false;
    bool DRLabel2Visible = true;
};
TFrequencyDigits FrequencyDigits(double tunedFreq);

// Whole Hz with "," between thousands, as the pattern "#,###" writes it (nothing for 0).
std::string ThousandsText(double hz);
// trunc(hz + 0.5) as plain digits: the direct-entry box and the calibration panel's DispFreq.
std::string PlainDigitsText(double hz);
// "Tuned at " + ThousandsText + " Hz" (the spectrum window's LTuned) and "PLL freq = " +
// ThousandsText + " Hz" (the main window's LPLLfreq).
std::string TunedLabelText(double tunedFreq);
std::string PllLabelText(int32_t pllFreq);

// "Mouse wheel step (now %d Hz)..." (the menu item WStep) and "Mouse wheel step = %d Hz" (the
// spectrum window's information line).
std::string WheelStepMenuCaption(int32_t wheelStep);
std::string WheelStepInfoText(int32_t wheelStep);

// The stepping rule: new = trunc(direction x step + tuned), accepted when MinStepFreq <= new <=
// MaxTuneFreq, with EcssHold.
TTuneResult StepFrequency(double tunedFreq, int direction, int32_t step);

enum class TDigitButton { Left, Right, Middle };
enum class TDigitKey { Left, Right, Up, Down, Other };

// The keys of the main window (FormKeyPress); every key is consumed, handled or not.
enum class TMainKeyAction {
    None,
    Recentre,            // "c", "C": ForceRecentre, TuningChanged
    Zap,                 // "z", "Z": ZAPClick
    ReloadSettingsFrom,  // "l", "L": ReloadSettClick
    SaveSettingsAs,      // "s", "S": SaveSettClick
    ReloadLastSettings,  // "r", "R"
    StartDirectEntry,    // space
    CopyToCalibration,   // Enter: PlainDigitsText(TunedFreq) into DispFreq
};
TMainKeyAction MainKeyAction(char key);

// What happens to a character typed into the direct-entry box FreqIn.
enum class TFreqInAction {
    PassToEdit,  // a digit or Backspace: the box takes it
    Discard,     // everything else ("k" and "m" after rewriting the text)
    Closed,      // Enter: the entry is over and FreqIn is hidden
};
struct TFreqInResult {
    TFreqInAction Action = TFreqInAction::Discard;
    TTuneResult Tune;  // only with Closed, when the entry is accepted
};

// The main window's digit and entry state, and the gestures that read it.
class TFrequencyEntry {
  public:
    // --- state of the main window ---
    int CurrentDigit = 0;      // weight of the digit last entered by the mouse
    bool DigitHover = false;   // the mouse is over a digit: the keyboard hook is active
    int32_t DigitStep = 0;     // 10^weight of the digit under the mouse, 0 when none
    int32_t WheelStep = 1000;  // Hz, the wheel step with no digit under the mouse
    int32_t WheelDir = 0;      // 0 normal, 1 reversed
    bool FreqInVisible = false;

    // The mouse enters / leaves the digit of this weight (0 ... 9): the selection, DigitStep and
    // DigitHover follow. The window colours CurrentDigit with DigitSelectedColour while
    // DigitHover and shows the two hints meanwhile.
    void DigitEnter(int weight);
    void DigitLeave(int weight);

    // A click on a digit: left -1, right +1, middle 0 times DigitStep (0 when no digit is
    // hovered). Ignored while the digits wait for their redraw.
    TTuneResult DigitMouseDown(TDigitButton button, double tunedFreq, bool freqDisplayDirty) const;

    // One wheel message with its delta (the 16-bit delta of the message, or any int whose low
    // 16 bits are that): forward when bit 12 is clear, backward when set, both swapped with
    // WheelDir 1; step DigitStep while a digit is hovered, else WheelStep. Ignored while the
    // digits wait for their redraw, so the wheel moves at most one step per redraw; a delta of
    // 0 (no vertical movement) is no wheel step.
    TTuneResult WheelTune(int wheelDelta, double tunedFreq, bool freqDisplayDirty) const;

    // The keyboard hook. Returns false to pass the key on (no digit hovered); true when the key
    // is swallowed. On a key press, Left / Right move the selection one digit up / down in
    // weight (nothing past D9 / D0), Up / Down step by DigitStep; releases and other keys do
    // nothing more.
    bool KeyboardHook(TDigitKey key, bool pressed, double tunedFreq, TTuneResult& tune);

    // The space bar: FreqIn shows PlainDigitsText(tunedFreq), returned for the box.
    std::string StartDirectEntry(double tunedFreq);

    // A character typed into FreqIn, whose text is `text`. "k" / "K" replace the text by its
    // value x 1000, "m" / "M" by its value x 1000000 (a text that is not a number is left as it
    // is). Enter closes the entry: accepted when the text is a number from MinStepFreq to
    // MaxTuneFreq, with ForceRecentre.
    TFreqInResult FreqInKeyPress(char key, std::string& text);
};

// The dialog of WStepClick, with the input box of the program's dialogs (dsp/Controls.h):
// pre-filled with the current step; a whole number outside MinWheelStep ... MaxWheelStep brings
// the box back pre-filled with the current step and WheelStepInvalidPrompt; text that is not a
// whole number ends the dialog without a change. True with the new step in `step`; false on
// Cancel or no change (step untouched).
bool AskWheelStep(const TInputBox& inputBox, int32_t currentStep, int32_t& step);
