/*
 * Converts between frequencies and display text, and turns clicks, wheel messages, arrow keys and
 * typed text into optional tune requests. Digit clicks, wheel and arrow keys end in StepFrequency,
 * which holds the range check, while direct entry tests the same limits on the typed number.
 * TFrequencyEntry keeps the hover state these gestures share: DigitEnter selects a digit and its
 * step, and without it the keyboard hook passes keys on and a click steps by 0. A request changes
 * nothing until CarryOutTuneRequest writes it to the shared state.
 */
#include "app/FrequencyEntry.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "display/SpanModel.h"
#include "dsp/Sdr.h"
#include "engine/RunFlags.h"

namespace {

constexpr int64_t MaxDisplayedHz = 9999999999LL;  // ten digits

// trunc(x + 0.5) for the display, defined for every double: NaN gives 0 and the value is kept
// within +-1e18 so the integer arithmetic cannot overflow.
int64_t roundedHz(double x) {
    // Cutting toward zero after adding 0.5 rounds positive halves up: 2.5 becomes 3 and 2.4
    // becomes 2.
    const double r = std::trunc(x + 0.5);
    // NaN is the one value unequal to itself. It has to be caught here, because it would fail both
    // comparisons below and reach the integer cast, which is undefined for it.
    if (!(r == r)) return 0;
    if (r > 1e18) return 1000000000000000000LL;
    if (r < -1e18) return -1000000000000000000LL;
    return int64_t(r);
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The whole text as a finite floating-point number.
bool parseNumber(std::string_view text, double& value) {
    // from_chars skips no leading blanks, so "  14" would fail without the trim.
    text = trimBlanks(text);
    if (text.empty()) return false;
    double parsed = 0.0;
    const auto r =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so "12x" would pass as 12 without the
    // pointer test. It also accepts "inf" and "nan", which isfinite turns away. On failure the
    // caller's value stays untouched.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

// The whole text as a decimal int32, optionally signed.
bool parseWholeNumber(std::string_view text, int32_t& value) {
    text = trimBlanks(text);
    // from_chars takes a minus sign but no plus sign, so one plus is removed first; a lone "+" is
    // then empty and refused.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return false;
    int32_t parsed = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // A number beyond int32 sets ec to result_out_of_range and is refused, not wrapped.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

// A number as the entry box shows it: general notation, up to 15 significant digits, so whole
// numbers below 10^15 are plain digits.
std::string numberText(double value) {
    // Fifteen digits with sign, point and exponent fit easily into 64 characters, so the
    // conversion cannot run out of room.
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, r.ptr);
}

// The weight must stay at 9 or below: 10^9 fits into int32, 10^10 does not.
int32_t powerOfTen(int weight) {
    int32_t p = 1;
    for (int i = 0; i < weight; ++i) p *= 10;
    return p;
}

}  // namespace

void CarryOutTuneRequest(const TTuneRequest& request, TSDR& sdr, TMainShared& shared,
                         TTuningHost& host) {
    // The previous frequency is taken before the next line overwrites it, and TuningChanged comes
    // last, when the whole request is in place.
    host.PrevTunedFreq = sdr.TunedFreq;
    sdr.TunedFreq = request.NewFreq;
    // The two flags can only raise the shared state: a request without them leaves a running hold
    // or a pending recentre as it is.
    if (request.EcssHold) shared.EcssHold = ManualEcssHold;
    if (request.ForceRecentre) host.ForceRecentre = true;
    host.TuningChanged();
}

TFrequencyDigits FrequencyDigits(double tunedFreq) {
    int64_t v = roundedHz(tunedFreq);
    if (v < 0) v = 0;
    if (v > MaxDisplayedHz) v = MaxDisplayedHz;

    TFrequencyDigits d;
    // Each digit is divided out and its share subtracted: 1234567890 gives D9 = 1 with 234567890
    // left, then D8 = 2 with 34567890 left, down to D0 = 0.
    d.Digit[9] = int(v / 1000000000LL);
    int64_t r = v - int64_t(d.Digit[9]) * 1000000000LL;
    for (int k = 8; k >= 1; --k) {
        const int64_t weight = powerOfTen(k);
        d.Digit[k] = int(r / weight);
        r -= d.Digit[k] * weight;
    }
    d.Digit[0] = int(r);

    bool shown = false;
    for (int k = 9; k >= 0; --k) {
        // The flag latches at the first nonzero digit, and k == 0 forces the units digit for a
        // frequency of 0. For 7100000, D9 to D7 stay blank and D6 to D0 show, so Point1 is on and
        // Point2 is off.
        shown = shown || d.Digit[k] != 0 || k == 0;
        d.Visible[k] = shown;
    }
    d.Point2Visible = d.Visible[9];
    d.Point1Visible = d.Visible[6];
    d.DRLabel2Visible = true;
    return d;
}

std::string ThousandsText(double hz) {
    // The clamp comes before llround, whose result is unspecified outside the 64-bit range;
    // infinities and NaN count as 0.
    const int64_t v = std::llround(std::isfinite(hz) ? std::fmax(std::fmin(hz, 1e18), -1e18) : 0.0);
    if (v == 0) return {};
    const std::string digits = std::to_string(v < 0 ? -v : v);
    std::string text = v < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits still to come is a multiple of 3: the seven
        // digits of 7100000 get one before index 1 and one before index 4, giving 7,100,000.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string PlainDigitsText(double hz) { return std::to_string(roundedHz(hz)); }

std::string TunedLabelText(double tunedFreq) {
    return "Tuned at " + ThousandsText(tunedFreq) + " Hz";
}

std::string PllLabelText(int32_t pllFreq) { return "PLL freq = " + ThousandsText(pllFreq) + " Hz"; }

std::string WheelStepMenuCaption(int32_t wheelStep) {
    return "Mouse wheel step (now " + std::to_string(wheelStep) + " Hz)...";
}

std::string WheelStepInfoText(int32_t wheelStep) {
    return "Mouse wheel step = " + std::to_string(wheelStep) + " Hz";
}

TTuneResult StepFrequency(double tunedFreq, int direction, int32_t step) {
    // The product is formed in double, so direction times step cannot overflow an int32.
    // Truncation drops a fraction of a Hz: 7100000.6 plus 1000 gives 7101000. A step of 0 still
    // yields a request, for the present frequency without its fraction.
    const double next = std::trunc(double(direction) * double(step) + tunedFreq);
    // Written as a negated range test so that NaN is refused too.
    if (!(next >= MinStepFreq && next <= MaxTuneFreq)) return std::nullopt;
    return TTuneRequest{next, true, false};
}

TMainKeyAction MainKeyAction(char key) {
    switch (key) {
        case 'c':
        case 'C':
            return TMainKeyAction::Recentre;
        case 'z':
        case 'Z':
            return TMainKeyAction::Zap;
        case 'l':
        case 'L':
            return TMainKeyAction::ReloadSettingsFrom;
        case 's':
        case 'S':
            return TMainKeyAction::SaveSettingsAs;
        case 'r':
        case 'R':
            return TMainKeyAction::ReloadLastSettings;
        case ' ':
            return TMainKeyAction::StartDirectEntry;
        case '\r':
        case '\n':
            return TMainKeyAction::CopyToCalibration;
        default:
            return TMainKeyAction::None;
    }
}

void TFrequencyEntry::DigitEnter(int weight) {
    // Refusing other weights keeps powerOfTen within int32 and CurrentDigit within the ten digits.
    if (weight < 0 || weight > 9) return;
    CurrentDigit = weight;
    DigitStep = powerOfTen(weight);
    DigitHover = true;
}

void TFrequencyEntry::DigitLeave(int weight) {
    if (weight < 0 || weight > 9) return;
    CurrentDigit = weight;
    DigitStep = 0;
    DigitHover = false;
}

TTuneResult TFrequencyEntry::DigitMouseDown(TDigitButton button, double tunedFreq,
                                            bool freqDisplayDirty) const {
    if (freqDisplayDirty) return std::nullopt;
    const int direction = button == TDigitButton::Left ? -1 : button == TDigitButton::Right ? 1 : 0;
    return StepFrequency(tunedFreq, direction, DigitHover ? DigitStep : 0);
}

TTuneResult TFrequencyEntry::WheelTune(int wheelDelta, double tunedFreq,
                                       bool freqDisplayDirty) const {
    if (freqDisplayDirty || uint16_t(wheelDelta) == 0) return std::nullopt;
    // A usual notch of +120 is 0x0078 with bit 12 clear, so +1; -120 is 0xFF88 in 16 bits with bit
    // 12 set, so -1.
    int direction = (uint16_t(wheelDelta) & 0x1000) != 0 ? -1 : 1;
    if (WheelDir == 1) direction = -direction;
    return StepFrequency(tunedFreq, direction, DigitHover ? DigitStep : WheelStep);
}

bool TFrequencyEntry::KeyboardHook(TDigitKey key, bool pressed, double tunedFreq,
                                   TTuneResult& tune) {
    tune.reset();
    if (!DigitHover) return false;
    // The release of a key is swallowed as well, so the rest of the program sees neither half of
    // the keystroke.
    if (!pressed) return true;
    switch (key) {
        case TDigitKey::Left:
            if (CurrentDigit < 9) {
                const int next = CurrentDigit + 1;
                // Leave must come before enter, because it clears DigitHover and DigitStep; the
                // other way round the hook would let the next key through. From weight 3, Left
                // ends at weight 4 with a step of 10000.
                DigitLeave(CurrentDigit);
                DigitEnter(next);
            }
            break;
        case TDigitKey::Right:
            if (CurrentDigit > 0) {
                const int next = CurrentDigit - 1;
                DigitLeave(CurrentDigit);
                DigitEnter(next);
            }
            break;
        case TDigitKey::Up:
            tune = StepFrequency(tunedFreq, 1, DigitStep);
            break;
        case TDigitKey::Down:
            tune = StepFrequency(tunedFreq, -1, DigitStep);
            break;
        case TDigitKey::Other:
            break;
    }
    return true;
}

std::string TFrequencyEntry::StartDirectEntry(double tunedFreq) {
    FreqInVisible = true;
    return PlainDigitsText(tunedFreq);
}

TFreqInResult TFrequencyEntry::FreqInKeyPress(char key, std::string& text) {
    TFreqInResult result;
    double value = 0.0;
    switch (key) {
        case '\r':
        case '\n':
            result.Action = TFreqInAction::Closed;
            // The box closes whether or not the number is accepted; a refused entry differs just
            // in carrying no Tune.
            FreqInVisible = false;
            if (parseNumber(text, value) && value >= MinStepFreq && value <= MaxTuneFreq) {
                result.Tune = TTuneRequest{value, false, true};
            }
            return result;
        case 'k':
        case 'K':
            // "7100" followed by k becomes "7100000". The action stays Discard, so the letter
            // itself does not reach the box.
            if (parseNumber(text, value)) text = numberText(value * 1000.0);
            return result;
        case 'm':
        case 'M':
            if (parseNumber(text, value)) text = numberText(value * 1000000.0);
            return result;
        default:
            if ((key >= '0' && key <= '9') || key == '\b')
                result.Action = TFreqInAction::PassToEdit;
            return result;
    }
}

bool AskWheelStep(const TInputBox& inputBox, int32_t currentStep, int32_t& step) {
    std::string prompt = WheelStepPrompt;
    for (;;) {
        // The text is filled anew in each round, so a rejected number does not come back. An entry
        // of 5 is a whole number below MinWheelStep: the box returns with the other prompt, while
        // "abc" ends the dialog.
        std::string text = std::to_string(currentStep);
        if (!inputBox(WheelStepDialogTitle, prompt, text)) return false;
        int32_t value = 0;
        if (!parseWholeNumber(text, value)) return false;
        if (value >= MinWheelStep && value <= MaxWheelStep) {
            step = value;
            return true;
        }
        prompt = WheelStepInvalidPrompt;
    }
}
