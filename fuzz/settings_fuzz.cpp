// libFuzzer target: the settings loader on a settings file of any content.
//
// Each input is the whole file. It is loaded as the main file and as a named file; the load must
// not crash, and every value must come out within the range the rest of the program relies on
// (a mode with a demodulator, a zoom factor, a correction factor that can divide, gauge
// positions, an index into the offset list, digits 0 ... 9 on the display). The text the INI
// layer would write back must load to the same values. A broken property traps, so libFuzzer
// reports it with the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/FrequencyEntry.h"
#include "app/Settings.h"
#include "dsp/Sdr.h"
#include "platform/IniFile.h"

namespace {

void require(bool property) {
    if (!property) __builtin_trap();
}

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

void checkRanges(const TSettings& v) {
    require(v.LNAGain == 0 || v.LNAGain == 1);
    require(v.MixerGain == 0 || v.MixerGain == 1);
    require(within(v.PLLfreq, 0, 2100096000));
    require(within(v.IFGain, 0, 59));
    require(v.CorrFactor > 0.9 && v.CorrFactor < 1.1);
    require(v.WheelDir == 0 || v.WheelDir == 1);
    require(within(v.AGCType, 1, 3));
    require(within(v.TunedFrequency, 50000, 2100000000) &&
            v.TunedFrequency == std::trunc(v.TunedFrequency));
    require(IsDemodMode(v.Mode));
    require(within(v.Volume, 0, 100) && within(v.Threshold, 0, 100));
    require(within(v.DenoiserLevel, 0, 1000) && within(v.NoiseBlankerLevel, 0, 100));
    require(within(v.CWPitch, 200, 1000));
    require(within(v.Skew, -0.1212, 0.1212) && within(v.Qmult, 0.899, 1.101));
    require(within(v.WF1Speed, 0, 100));
    require(v.ZoomFac == 1 || v.ZoomFac == 2 || v.ZoomFac == 4 || v.ZoomFac == 8 ||
            v.ZoomFac == 16);
    for (int32_t edge :
         {v.AMLeft, v.AMRight, v.ECSSLeft, v.ECSSRight, v.FMLeft, v.FMRight, v.LSBLeft, v.LSBRight,
          v.USBLeft, v.USBRight, v.CWLeft, v.CWRight, v.WFMLeft, v.WFMRight}) {
        require(within(edge, 0, 12000));
    }
    for (double position : {v.Gain, v.Level, v.Contrast, v.Bightness}) {
        require(within(position, 0.0, 1.0));
    }
    require(within(v.ScaleStart, -96000, 2100096000));
    require(within(v.AvgSpecOffsIdx, 0, int32_t(AvgSpecOffsetItems.size()) - 1));
    require(within(v.SQLevel, 0, 1000) && within(v.Qfactor, 0, 1000));
    require(v.WinHeight >= SpectrumMinHeight && v.WinWidth >= SpectrumMinWidth);

    const TFrequencyDigits digits = FrequencyDigits(v.TunedFrequency);
    for (int d : digits.Digit) require(within(d, 0, 9));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TIniFile ini = TIniFile::FromText(text);
    const TIniFile rewritten = TIniFile::FromText(ini.Text());
    for (TSettingsFileKind kind : {TSettingsFileKind::Main, TSettingsFileKind::Named}) {
        TSettings values;
        ReadSettings(ini, kind, values);
        LimitSpectrumWindowBounds(values, 800);
        checkRanges(values);

        TSettings again;
        ReadSettings(rewritten, kind, again);
        LimitSpectrumWindowBounds(again, 800);
        require(again == values);
    }
    return 0;
}
