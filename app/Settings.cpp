/*
 * Moves the program's settings between INI files, one record of values and the live objects that
 * use them. A compile-time table gives each key its section, name, type, default, scope and member
 * pointer, so construction, reading and writing are loops over that table instead of code per key.
 * A load picks the file, reads the keys in load order, forces them into range, then resolves the
 * recordings folder and the window bounds. A save writes the record in save order as one batch.
 * The store calls none of the Apply or Capture functions, so its caller must apply after a load
 * and capture before a save, or the record and its owners drift apart.
 */
#include "app/Settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/FrequencyEntry.h"
#include "display/SWF.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Agc.h"
#include "dsp/Controls.h"
#include "dsp/Sdr.h"
#include "engine/RunFlags.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"

namespace {

using enum TKey;
using S = TSettings;
constexpr TKeyType Int = TKeyType::Integer;
constexpr TKeyType Float = TKeyType::Float;
constexpr TKeyType Bool = TKeyType::Bool;
constexpr TKeyType Str = TKeyType::String;
constexpr TKeyScope MainOnly = TKeyScope::MainFileOnly;
constexpr TKeyScope ToMainOnly = TKeyScope::WrittenToMainOnly;
constexpr TKeyScope WriteOnly = TKeyScope::WrittenOnly;

constexpr char Dongle[] = "DONGLE";
constexpr char Ctrl[] = "Ctrl";
constexpr char Sdr[] = "SDR";
constexpr char Display[] = "Display";
constexpr char AdvForm[] = "AdvForm";

// The slider defaults are single-precision values (0.19789474 and 0.21263158 to eight digits);
// the waterfall speed is the slider maximum 100 x 0.7 with 0.7 taken at single precision
// (69.99999...), truncated.
constexpr double SingleGain = double(0.19789474f);
constexpr double SingleLevel = double(0.21263158f);
constexpr double SingleContrast = double(0.356f);
constexpr double SingleBrightness = double(0.358f);
constexpr int32_t DefaultWF1Speed = int32_t(100 * double(0.7f));
static_assert(DefaultWF1Speed == 69);

// clang-format off
constexpr std::array<TSettingsKey, SettingsKeyCount> keyTable = {{
    {LNAGain, Dongle, "LNAGain", Int, int32_t(1), &S::LNAGain},
    {MixerGain, Dongle, "MixerGain", Int, int32_t(0), &S::MixerGain},
    {PLLfreq, Dongle, "PLLfreq", Int, int32_t(145920000), &S::PLLfreq},
    {IFGain, Dongle, "IFGain", Int, int32_t(15), &S::IFGain},
    {CorrFactor, Dongle, "CorrFactor", Float, 1.0, &S::CorrFactor, MainOnly},

    {WheelDir, Ctrl, "WheelDir", Int, int32_t(0), &S::WheelDir},
    {AGCType, Ctrl, "AGCType", Int, int32_t(3), &S::AGCType},
    {DisplayedFrequency, Ctrl, "DisplayedFrequency", Int, int32_t(10000000), &S::DisplayedFrequency},
    {ActualFrequency, Ctrl, "ActualFrequency", Int, int32_t(10000000), &S::ActualFrequency},
    {TunedFrequency, Ctrl, "TunedFrequency", Float, 145950000.0, &S::TunedFrequency},
    {OutputSoundCard, Ctrl, "OutputSoundCard", Str, "", &S::OutputSoundCard},
    {Mode, Ctrl, "Mode", Int, int32_t(5), &S::Mode},
    {AlignTokHz, Ctrl, "AlignTokHz", Bool, true, &S::AlignTokHz},
    {ShowSM, Ctrl, "ShowSM", Bool, true, &S::ShowSM},
    {WheelStep, Ctrl, "WheelStep", Int, int32_t(1000), &S::WheelStep},
    {Volume, Ctrl, "Volume", Float, 30.0, &S::Volume},
    {Threshold, Ctrl, "Threshold", Float, 20.0, &S::Threshold},
    {DenoiserLevel, Ctrl, "DenoiserLevel", Float, 310.0, &S::DenoiserLevel},
    {NoiseBlankerLevel, Ctrl, "NoiseBlankerLevel", Int, int32_t(0), &S::NoiseBlankerLevel},
    // "": the recordings folder (the store puts the program folder in).
    {IQfileDir, Ctrl, "IQfileDir", Str, "", &S::IQfileDir},

    {DeEmphasis, Sdr, "DeEmphasis", Bool, true, &S::DeEmphasis, ToMainOnly},
    {CWPitch, Sdr, "CWPitch", Int, int32_t(600), &S::CWPitch},
    {Skew, Sdr, "Skew", Float, 0.0, &S::Skew, MainOnly},
    {Qmult, Sdr, "Qmult", Float, 1.0, &S::Qmult, MainOnly},

    {WF1Speed, Display, "WF1Speed", Int, DefaultWF1Speed, &S::WF1Speed},
    {ZoomFac, Display, "ZoomFac", Int, int32_t(1), &S::ZoomFac},
    {WinLeft, Display, "WinLeft", Int, int32_t(0), &S::WinLeft},
    {WinTop, Display, "WinTop", Int, int32_t(0), &S::WinTop},
    {WinHeight, Display, "WinHeight", Int, int32_t(600), &S::WinHeight},
    {WinWidth, Display, "WinWidth", Int, int32_t(900), &S::WinWidth},
    {AMLeft, Display, "AMLeft", Int, int32_t(6000), &S::AMLeft},
    {AMRight, Display, "AMRight", Int, int32_t(6000), &S::AMRight},
    {ECSSLeft, Display, "ECSSLeft", Int, int32_t(6000), &S::ECSSLeft},
    {ECSSRight, Display, "ECSSRight", Int, int32_t(6000), &S::ECSSRight},
    {FMLeft, Display, "FMLeft", Int, int32_t(6000), &S::FMLeft},
    {FMRight, Display, "FMRight", Int, int32_t(6000), &S::FMRight},
    {LSBLeft, Display, "LSBLeft", Int, int32_t(2800), &S::LSBLeft},
    {LSBRight, Display, "LSBRight", Int, int32_t(220), &S::LSBRight},
    {USBLeft, Display, "USBLeft", Int, int32_t(220), &S::USBLeft},
    {USBRight, Display, "USBRight", Int, int32_t(2800), &S::USBRight},
    {CWLeft, Display, "CWLeft", Int, int32_t(250), &S::CWLeft},
    {CWRight, Display, "CWRight", Int, int32_t(250), &S::CWRight},
    {WFMLeft, Display, "WFMLeft", Int, int32_t(50), &S::WFMLeft},
    {WFMRight, Display, "WFMRight", Int, int32_t(12000), &S::WFMRight},
    {AveragedSpectrum, Display, "AveragedSpectrum", Bool, false, &S::AveragedSpectrum},
    {AutoDC, Display, "AutoDC", Bool, true, &S::AutoDC},
    {Gain, Display, "Gain", Float, SingleGain, &S::Gain},
    {Level, Display, "Level", Float, SingleLevel, &S::Level},
    {Contrast, Display, "Contrast", Float, SingleContrast, &S::Contrast},
    {Bightness, Display, "Bightness", Float, SingleBrightness, &S::Bightness},
    {ScaleStart, Display, "ScaleStart", Int, int32_t(144284000), &S::ScaleStart},
    {AvgSpecOffsIdx, Display, "AvgSpecOffsIdx", Int, int32_t(6), &S::AvgSpecOffsIdx},
    // The passband slider's designed thumb positions; the slider owns them, the file only
    // records them.
    {PBLeftPos, Display, "PBLeftPos", Float, 0.45, &S::PBLeftPos, WriteOnly},
    {PBRightPos, Display, "PBRightPos", Float, 0.55, &S::PBRightPos, WriteOnly},

    {SQLevel, AdvForm, "SQLevel", Int, int32_t(300), &S::SQLevel},
    {Qfactor, AdvForm, "Qfactor", Int, int32_t(550), &S::Qfactor},
    {RigctlServer, AdvForm, "RigctlServer", Bool, false, &S::RigctlServer},
    {RigctlAddress, AdvForm, "RigctlAddress", Str, "127.0.0.1:4532", &S::RigctlAddress},
}};

// The size is two short of the key count because PBLeftPos and PBRightPos are written only;
// another such key changes the size here and in the header. A forgotten entry leaves a trailing
// element at TKey(0), which is LNAGain, and the order check below then refuses to compile.
constexpr std::array<TKey, SettingsKeyCount - 2> loadOrder = {
    WheelDir, LNAGain, MixerGain, PLLfreq, IFGain, CorrFactor,
    AGCType, DisplayedFrequency, ActualFrequency, TunedFrequency, OutputSoundCard, Mode, DeEmphasis,
    WF1Speed, ZoomFac,
    WinLeft, WinTop, WinHeight, WinWidth,
    AMLeft, AMRight, ECSSLeft, ECSSRight, FMLeft, FMRight, LSBLeft, LSBRight, USBLeft, USBRight,
    CWLeft, CWRight, WFMLeft, WFMRight, AveragedSpectrum, AutoDC, AlignTokHz, ShowSM,
    Gain, Level, Contrast, Bightness, CWPitch, Skew, Qmult,
    WheelStep, Volume, Threshold, DenoiserLevel, NoiseBlankerLevel,
    ScaleStart,
    SQLevel, Qfactor, RigctlServer, RigctlAddress,
    IQfileDir, AvgSpecOffsIdx,
};

// The first key of a section decides where that section lands in a new file. In a named file
// CWPitch is the only SDR key, because the scopes of Skew, Qmult and DeEmphasis keep them out.
constexpr std::array<TKey, SettingsKeyCount> saveOrder = {
    LNAGain, PLLfreq, MixerGain, IFGain, CorrFactor,
    WinLeft, WinTop, WinHeight, WinWidth, WF1Speed, ZoomFac, PBLeftPos, PBRightPos,
    CWLeft, CWRight, AMLeft, AMRight, FMLeft, FMRight, USBLeft, USBRight, LSBLeft, LSBRight,
    WFMLeft, WFMRight, ECSSLeft, ECSSRight, ScaleStart, AveragedSpectrum, AutoDC, AvgSpecOffsIdx,
    Gain, Level, Contrast, Bightness,
    ShowSM, AlignTokHz, TunedFrequency, OutputSoundCard, Mode, DisplayedFrequency, ActualFrequency,
    AGCType, WheelDir, NoiseBlankerLevel, Volume, Threshold, DenoiserLevel, WheelStep, IQfileDir,
    SQLevel, Qfactor, RigctlServer, RigctlAddress,
    CWPitch, Skew, Qmult, DeEmphasis,
};
// clang-format on

// The table is indexed by its ids, each row's type, default and field agree, the save order
// holds every key once and the load order every key that is read once.
constexpr bool tableIsConsistent() {
    for (int i = 0; i < SettingsKeyCount; ++i) {
        const TSettingsKey& key = keyTable[std::size_t(i)];
        // SettingsKey() indexes the table by id without searching, so a row out of enum order
        // would hand out another key's name and field.
        if (key.Id != TKey(i)) return false;
        // The TKeyType enumerators follow the order of the variant alternatives, so they can be
        // compared as numbers: Float is 1, and a double field has index 1. An Int row pointing at
        // a double field stops the build here.
        if (std::size_t(key.Type) != key.Field.index()) return false;
        // This guards the std::get calls on Default below, which would throw at run time if the
        // default held another type than the field.
        if (std::size_t(key.Type) != key.Default.index()) return false;
    }
    return true;
}

// Counts how often each id occurs in the order. With withWrittenOnly false a written-only key must
// occur zero times; every other key must occur exactly once, so both omissions and duplicates
// fail.
constexpr bool orderHoldsEachOnce(const auto& order, bool withWrittenOnly) {
    for (int i = 0; i < SettingsKeyCount; ++i) {
        int count = 0;
        for (TKey k : order) count += k == TKey(i) ? 1 : 0;
        const bool expected =
            withWrittenOnly || keyTable[std::size_t(i)].Scope != TKeyScope::WrittenOnly;
        if (count != (expected ? 1 : 0)) return false;
    }
    return true;
}

static_assert(tableIsConsistent());
static_assert(orderHoldsEachOnce(loadOrder, false));
static_assert(orderHoldsEachOnce(saveOrder, true));

}  // namespace

// The copies are made from constexpr objects and are therefore constant-initialized. They are
// ready before any dynamic initializer runs, so even a global TSettings can be built from them.
const std::array<TSettingsKey, SettingsKeyCount> SettingsKeys = keyTable;
const std::array<TKey, SettingsKeyCount - 2> SettingsLoadOrder = loadOrder;
const std::array<TKey, SettingsKeyCount> SettingsSaveOrder = saveOrder;

// The fields have no initializers of their own, so this loop is what gives them values. A new
// field needs a table row, or a number or flag would start out indeterminate.
TSettings::TSettings() {
    for (const TSettingsKey& key : SettingsKeys) {
        // The visitor receives the member pointer itself, and T is the type of the field it points
        // to; each of the four field types gets its own instantiation.
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(this->*field)>;
                // String defaults are kept as const char* so that the table can be constexpr.
                // TKeyDefault has no std::string alternative, so std::get<T> would not compile for
                // this case.
                if constexpr (std::is_same_v<T, std::string>) {
                    this->*field = std::get<const char*>(key.Default);
                } else {
                    this->*field = std::get<T>(key.Default);
                }
            },
            key.Field);
    }
}

// --- reading and writing -------------------------------------------------------------------

namespace {

// A WrittenToMainOnly key passes for both kinds: DeEmphasis is taken from a named file that
// happens to contain it, although a save never puts it there.
bool isRead(const TSettingsKey& key, TSettingsFileKind kind) {
    if (key.Scope == TKeyScope::WrittenOnly) return false;
    return key.Scope != TKeyScope::MainFileOnly || kind == TSettingsFileKind::Main;
}

bool isWritten(const TSettingsKey& key, TSettingsFileKind kind) {
    if (key.Scope == TKeyScope::MainFileOnly || key.Scope == TKeyScope::WrittenToMainOnly) {
        return kind == TSettingsFileKind::Main;
    }
    return true;
}

// The field is overwritten even when the file lacks the key. A named file without Volume sets it
// to 30, not to whatever the record held before.
void readKey(const TIniFile& ini, const TSettingsKey& key, TSettings& values) {
    std::visit(
        [&](auto field) {
            using T = std::remove_cvref_t<decltype(values.*field)>;
            if constexpr (std::is_same_v<T, int32_t>) {
                values.*field = ini.ReadInteger(key.Section, key.Name, std::get<T>(key.Default));
            } else if constexpr (std::is_same_v<T, double>) {
                values.*field = ini.ReadFloat(key.Section, key.Name, std::get<T>(key.Default));
            } else if constexpr (std::is_same_v<T, bool>) {
                values.*field = ini.ReadBool(key.Section, key.Name, std::get<T>(key.Default));
            } else {
                values.*field =
                    ini.ReadString(key.Section, key.Name, std::get<const char*>(key.Default));
            }
        },
        key.Field);
}

// Passes on the INI layer's result, which WriteSettings uses to abandon the whole batch at the
// first failure.
bool writeKey(TIniFile& ini, const TSettingsKey& key, const TSettings& values) {
    return std::visit(
        [&](auto field) {
            using T = std::remove_cvref_t<decltype(values.*field)>;
            if constexpr (std::is_same_v<T, int32_t>) {
                return ini.WriteInteger(key.Section, key.Name, values.*field);
            } else if constexpr (std::is_same_v<T, double>) {
                return ini.WriteFloat(key.Section, key.Name, values.*field);
            } else if constexpr (std::is_same_v<T, bool>) {
                return ini.WriteBool(key.Section, key.Name, values.*field);
            } else {
                return ini.WriteString(key.Section, key.Name, values.*field);
            }
        },
        key.Field);
}

// The upper bound is applied last, so it wins if lo were above hi. A NaN would come through
// unchanged because both comparisons with it are false; callers rely on finite input.
template <class T>
T clampTo(T v, T lo, T hi) {
    return std::min(std::max(v, lo), hi);
}

// A gauge position: the whole part of the value, within the gauge (the value is finite: the
// INI layer reads no other).
double gaugePosition(double v, double maximum) { return clampTo(std::trunc(v), 0.0, maximum); }

// The zoom factor later divides 96000 to give the half span, so zero must never get past this
// test.
bool isZoomFactor(int32_t z) { return z == 1 || z == 2 || z == 4 || z == 8 || z == 16; }

constexpr int32_t MaxTunedHz = 2100000000;   // the top of every tuning gesture's range
constexpr int32_t MinLoadedTunedHz = 50000;  // direct entry's lower end
// Added to MaxTunedHz this gives 2100096000, still below the int32_t maximum of 2147483647, so the
// sums below cannot overflow.
constexpr int32_t HalfBandHz = 96000;
constexpr int32_t MaxPassbandOffsetHz = 12000;

}  // namespace

void ReadSettings(const TIniFile& ini, TSettingsFileKind kind, TSettings& values) {
    for (TKey id : SettingsLoadOrder) {
        const TSettingsKey& key = SettingsKey(id);
        // A key skipped here keeps its present value: after a named load CorrFactor, Skew and
        // Qmult are still those of the record before it.
        if (isRead(key, kind)) readKey(ini, key, values);
    }
    // The limits run over the whole record, including keys this kind of file does not supply, and
    // they must come before any Apply function sees the values.
    LimitLoadedValues(values);
}

void LimitLoadedValues(TSettings& v) {
    v.LNAGain = v.LNAGain != 0 ? 1 : 0;
    v.MixerGain = v.MixerGain != 0 ? 1 : 0;
    v.PLLfreq = clampTo(v.PLLfreq, 0, MaxTunedHz + HalfBandHz);
    // The mask comes first and the cap second: 300 becomes 44, 200 becomes 59, and -1 becomes 255
    // and then 59. The result always fits the uint8_t of the dongle state.
    v.IFGain = std::min(v.IFGain & 0xFF, 59);
    // Every frequency is divided by the factor on its way to the dongle; a calibration only
    // ever stores one within (0.9, 1.1). NaN fails both comparisons.
    if (!(v.CorrFactor > 0.9 && v.CorrFactor < 1.1)) v.CorrFactor = 1.0;

    if (v.WheelDir != 1) v.WheelDir = 0;
    if (v.AGCType < 1 || v.AGCType > 3) v.AGCType = 3;
    // The fraction is dropped before clamping: 145950000.7 becomes 145950000, and 0 becomes 50000.
    v.TunedFrequency =
        clampTo(std::trunc(v.TunedFrequency), double(MinLoadedTunedHz), double(MaxTunedHz));
    if (!IsDemodMode(v.Mode)) v.Mode = ModeUSB;
    // Gauge values lose their fraction and are then held within the scale: 30.9 becomes 30, 150
    // becomes 100 and -3 becomes 0. The denoiser gauge runs to 1000 instead of 100.
    v.Volume = gaugePosition(v.Volume, 100.0);
    v.Threshold = gaugePosition(v.Threshold, 100.0);
    v.DenoiserLevel = gaugePosition(v.DenoiserLevel, 1000.0);
    v.NoiseBlankerLevel = clampTo(v.NoiseBlankerLevel, 0, 100);

    v.CWPitch = clampTo(v.CWPitch, MinCWPitch, MaxCWPitch);
    v.Skew = clampTo(v.Skew, -0.1212, 0.1212);
    v.Qmult = clampTo(v.Qmult, 0.899, 1.101);

    v.WF1Speed = clampTo(v.WF1Speed, 0, 100);
    if (!isZoomFactor(v.ZoomFac)) v.ZoomFac = 1;
    // Both edges are stored as non-negative distances from the tuned frequency, on either side of
    // it, so one range fits all fourteen and a negative number becomes 0. A new mode's edges must
    // be added to this list as well as to passbandEdgeKeys.
    for (int32_t* edge :
         {&v.AMLeft, &v.AMRight, &v.ECSSLeft, &v.ECSSRight, &v.FMLeft, &v.FMRight, &v.LSBLeft,
          &v.LSBRight, &v.USBLeft, &v.USBRight, &v.CWLeft, &v.CWRight, &v.WFMLeft, &v.WFMRight}) {
        *edge = clampTo(*edge, 0, MaxPassbandOffsetHz);
    }
    for (double* position : {&v.Gain, &v.Level, &v.Contrast, &v.Bightness}) {
        *position = clampTo(*position, 0.0, 1.0);
    }
    // The lower limit is negative because the left end of the view may lie up to half a band below
    // zero.
    v.ScaleStart = clampTo(v.ScaleStart, -HalfBandHz, MaxTunedHz + HalfBandHz);
    // The list has seven entries, so 7 and -1 are both replaced by 6, the 20 dB entry.
    // AvgSpecOffsetFromIndex falls back to the same index, and the two must stay equal.
    if (v.AvgSpecOffsIdx < 0 || v.AvgSpecOffsIdx >= int32_t(AvgSpecOffsetItems.size())) {
        v.AvgSpecOffsIdx = 6;
    }
    v.SQLevel = clampTo(v.SQLevel, 0, 1000);
    v.Qfactor = clampTo(v.Qfactor, 0, 1000);
}

void LimitSpectrumWindowBounds(TSettings& v, int32_t mainWindowTop) {
    // The sum is formed in 64 bits because WinTop comes unchecked from the file and could overflow
    // int32_t. With top 100, height 600 and a main window at 650, 700 exceeds 650, so the window
    // moves to top 0 with height 650.
    if (int64_t(v.WinTop) + v.WinHeight > mainWindowTop) {
        v.WinTop = 0;
        v.WinHeight = mainWindowTop;
    }
    // The minimum size is applied last and so takes precedence: with the main window's top at 100
    // the height ends up at 204, reaching below that top.
    v.WinHeight = std::max(v.WinHeight, SpectrumMinHeight);
    v.WinWidth = std::max(v.WinWidth, SpectrumMinWidth);
}

bool WriteSettings(TIniFile& ini, TSettingsFileKind kind, const TSettings& values) {
    // The values are collected in a batch so that the file is written once, at the commit. Each
    // way out of the loop must end the batch, by cancelling or committing it.
    ini.BeginBatch();
    for (TKey id : SettingsSaveOrder) {
        const TSettingsKey& key = SettingsKey(id);
        if (isWritten(key, kind) && !writeKey(ini, key, values)) {
            ini.CancelBatch();
            return false;
        }
    }
    return ini.CommitBatch();
}

// --- the store -----------------------------------------------------------------------------

namespace {
bool isRegularFile(const std::string& path) {
    // stat follows symbolic links, so a link to an ordinary file counts as one. A path that cannot
    // be examined gives false, the same as a missing file.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* notReadReason(TIniLoadResult result) {
    switch (result) {
        case TIniLoadResult::Read:
        case TIniLoadResult::Missing:
            return nullptr;
        case TIniLoadResult::NotRegularFile:
            return "not a regular file";
        case TIniLoadResult::TooLarge:
            return "larger than 1 MiB";
        case TIniLoadResult::ReadFailed:
            return "cannot be read";
    }
    return nullptr;
}
}  // namespace

std::string SettingsNotReadText(const std::string& fileName, TIniLoadResult result) {
    const char* reason = notReadReason(result);
    // A missing file is normal, for instance at the first start, and yields the empty text that
    // LoadSettings takes as nothing to warn about.
    if (reason == nullptr) return {};
    std::string text = "Settings file ";
    text += fileName;
    text += " not read: ";
    text += reason;
    text += ". The default settings are used.";
    return text;
}

TSettingsStore::TSettingsStore(std::string programFolder, TErrorBox errorBox)
    : folder_(std::move(programFolder)), errorBox_(std::move(errorBox)) {
    // An empty folder stays empty, which leaves the file names relative to the current directory;
    // adding a slash would turn them into paths in the root directory.
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    // This must be set before the next line, because DefaultIQfileDir returns it for the empty
    // default that Values starts with.
    recordingsFolder_ = folder_;
    Values.IQfileDir = DefaultIQfileDir(Values.IQfileDir);
}

void TSettingsStore::SetRecordingsFolder(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // The comparison has to happen before recordingsFolder_ is replaced. Values that still hold
    // the old default follow the new folder, while a folder chosen by the user stays.
    const bool wasDefault = Values.IQfileDir == recordingsFolder_;
    recordingsFolder_ = std::move(folder);
    if (wasDefault) Values.IQfileDir = recordingsFolder_;
}

std::string TSettingsStore::DefaultIQfileDir(const std::string& loaded) const {
    // No folder yet, or the default of older settings files (".\", the program folder): the
    // folder where the recordings go.
    if (loaded.empty() || loaded == ".\\" || loaded == "." || loaded == "./") {
        return recordingsFolder_;
    }
    return loaded;
}

std::string TSettingsStore::LoadFileName(const std::string& name) const {
    // A path that names no regular file, a directory included, falls back to the main file. The
    // main name is a marker and not a path, so it is never looked up on disk.
    if (name != MainSettingsName && isRegularFile(name)) return name;
    return MainFileName();
}

std::string TSettingsStore::SaveFileName(const std::string& name) const {
    if (name == MainSettingsName) return MainFileName();
    // Saving takes a bare name and adds folder and prefix, whereas loading takes a full path as it
    // is: "field.ini" is saved as "Trevix+_field.ini" in the program folder.
    return folder_ + NamedSettingsPrefix + name;
}

TSettingsFileKind TSettingsStore::LoadSettings(const std::string& name, int32_t mainWindowTop) {
    // Recorded before reading, so a reload repeats the request even if this load fell back to the
    // main file. SaveSettings leaves it alone, so a reload after a save still goes to the file
    // last loaded.
    lastLoadName_ = name;
    const TSettingsFileKind kind = SettingsFileKind(name);
    const TIniFile ini(LoadFileName(name));
    if (const std::string warning = SettingsNotReadText(ini.FileName(), ini.LoadResult());
        !warning.empty()) {
        ShowWarning(warning);
    }
    ReadSettings(ini, kind, Values);
    // Reading has just put the raw file text into IQfileDir, possibly an empty string, so the
    // default folder has to be resolved again after every read.
    Values.IQfileDir = DefaultIQfileDir(Values.IQfileDir);
    LimitSpectrumWindowBounds(Values, mainWindowTop);
    return kind;
}

bool TSettingsStore::SaveSettings(const std::string& name) {
    // What gets written is Values as it stands; changes still held by the owners are missing
    // unless they were captured first.
    TIniFile ini(SaveFileName(name));
    if (WriteSettings(ini, SettingsFileKind(name), Values)) return true;
    if (errorBox_) {
        errorBox_(SaveFailedText, SaveFailedCaption);
    } else {
        ShowWarning(SaveFailedText);
    }
    return false;
}

TSettingsFileKind TSettingsStore::ReloadLastSettings(int32_t mainWindowTop) {
    // A copy is passed because LoadSettings assigns to lastLoadName_ while its name parameter
    // would otherwise refer to that same string.
    return LoadSettings(std::string(lastLoadName_), mainWindowTop);
}

bool TSettingsStore::ResetSettings(int32_t mainWindowTop) {
    const std::string file = MainFileName();
    // std::remove also fails when there is no file, and that counts as success here; only a
    // regular file still in place makes the reset report false.
    const bool deleted = std::remove(file.c_str()) == 0 || !isRegularFile(file);
    if (deleted) {
        LoadSettings(MainSettingsName, mainWindowTop);
    } else {
        // The old file is still there: take the defaults without reading it.
        lastLoadName_ = std::string(MainSettingsName);
        // Empty text has no keys, so each read key takes its default. Kind Main is needed for
        // CorrFactor, Skew and Qmult to be reset too.
        ReadSettings(TIniFile::FromText(""), TSettingsFileKind::Main, Values);
        Values.IQfileDir = DefaultIQfileDir(Values.IQfileDir);
        LimitSpectrumWindowBounds(Values, mainWindowTop);
    }
    return deleted;
}

std::string SaveNameFromDialogPath(const std::string& chosenPath) {
    const std::size_t slash = chosenPath.rfind('/');
    std::string name = slash == std::string::npos ? chosenPath : chosenPath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    name += SettingsExtension;
    // SaveFileName adds the prefix again, so keeping it would double it. sizeof counts the
    // terminating null, hence the minus one, which removes 8 characters: "Trevix+_field.day.ini"
    // ends as "field.day.ini".
    if (name.starts_with(NamedSettingsPrefix)) name.erase(0, sizeof NamedSettingsPrefix - 1);
    return name;
}

std::string LoadNameFromDialogPath(const std::string& chosenPath) {
    if (chosenPath.find('.') == std::string::npos) return chosenPath + SettingsExtension;
    return chosenPath;
}

// --- the owners ----------------------------------------------------------------------------

void ApplyDongleSettings(const TSettings& v, TSettingsFileKind kind, TFCD& fcd) {
    // The narrowing casts lose nothing after a load, since LimitLoadedValues has left 0 or 1 for
    // the two switches and 0 to 59 for the IF gain.
    fcd.LNAGain = uint8_t(v.LNAGain);
    fcd.MixerGain = uint8_t(v.MixerGain);
    fcd.PLLfreq = v.PLLfreq;
    fcd.IFGain = uint8_t(v.IFGain);
    if (kind == TSettingsFileKind::Main) fcd.CorrFactor = v.CorrFactor;
}

void CaptureDongleSettings(TSettings& v, const TFCD& fcd) {
    v.LNAGain = fcd.LNAGain != 0 ? 1 : 0;
    v.MixerGain = fcd.MixerGain != 0 ? 1 : 0;
    v.PLLfreq = fcd.PLLfreq;
    v.IFGain = fcd.IFGain;
    v.CorrFactor = fcd.CorrFactor;
}

void ApplySdrSettings(const TSettings& v, TSettingsFileKind kind, TSDR& sdr) {
    sdr.AgcType = v.AGCType;
    sdr.CalDisplayed = v.DisplayedFrequency;
    sdr.CalActual = v.ActualFrequency;
    sdr.TunedFreq = v.TunedFrequency;
    sdr.OutCardName = v.OutputSoundCard;
    sdr.Mode = v.Mode;
    sdr.DeEmphasisOn = v.DeEmphasis;
    sdr.CWPitch = float(v.CWPitch);
    if (kind == TSettingsFileKind::Main) {
        sdr.Skew = float(v.Skew);
        sdr.Qmult = float(v.Qmult);
    }
    // The threshold is derived and CaptureSdrSettings does not turn it back into SQLevel; the
    // gauge position has to be kept up to date in the record itself. The default of 300 gives
    // 0.3^15 + 2e-7, about 2.14e-7.
    sdr.SquelchThr = SquelchThresholdFromProgress(v.SQLevel);
}

void CaptureSdrSettings(TSettings& v, const TSDR& sdr) {
    v.AGCType = sdr.AgcType;
    v.DisplayedFrequency = sdr.CalDisplayed;
    v.ActualFrequency = sdr.CalActual;
    v.TunedFrequency = sdr.TunedFreq;
    v.OutputSoundCard = sdr.OutCardName;
    v.Mode = sdr.Mode;
    v.DeEmphasis = sdr.DeEmphasisOn;
    v.CWPitch = TruncToInt32(sdr.CWPitch);
    v.Skew = sdr.Skew;
    v.Qmult = sdr.Qmult;
}

void ApplySpectrumSettings(const TSettings& v, TSWState& sw) {
    sw.ZoomFactor = v.ZoomFac;
    // Relies on the zoom factor being one of the five allowed values: 1 gives 96000 and 16 gives
    // 6000, with no remainder, while 0 would divide by zero.
    sw.HalfSpan = 96000 / v.ZoomFac;
    sw.ViewLeftFreq = v.ScaleStart;
    sw.AutoDC = v.AutoDC;
    sw.GainPosCenter = v.Gain;
    sw.LevelPosCenter = v.Level;
    sw.ContrastPosCenter = v.Contrast;
    sw.BrightnessPosCenter = v.Bightness;
    sw.WF1SpeedPosition = v.WF1Speed;
    sw.ContrastExponent = float(ContrastExponentFromSlider(v.Contrast));
}

// HalfSpan and ContrastExponent are not captured, because ApplySpectrumSettings computes them
// again from the zoom factor and the contrast position.
void CaptureSpectrumSettings(TSettings& v, const TSWState& sw) {
    v.ZoomFac = sw.ZoomFactor;
    v.ScaleStart = sw.ViewLeftFreq;
    v.AutoDC = sw.AutoDC;
    v.Gain = sw.GainPosCenter;
    v.Level = sw.LevelPosCenter;
    v.Contrast = sw.ContrastPosCenter;
    v.Bightness = sw.BrightnessPosCenter;
    v.WF1Speed = sw.WF1SpeedPosition;
}

namespace {
// The record's edges by mode number: {left, right} = {ModeLoEdge, ModeHiEdge}.
constexpr std::array<std::pair<int32_t TSettings::*, int32_t TSettings::*>, 8> passbandEdgeKeys = {{
    {nullptr, nullptr},
    {&TSettings::AMLeft, &TSettings::AMRight},
    {&TSettings::ECSSLeft, &TSettings::ECSSRight},
    {&TSettings::FMLeft, &TSettings::FMRight},
    {&TSettings::LSBLeft, &TSettings::LSBRight},
    {&TSettings::USBLeft, &TSettings::USBRight},
    {&TSettings::CWLeft, &TSettings::CWRight},
    {&TSettings::WFMLeft, &TSettings::WFMRight},
}};
}  // namespace

void ApplyPassbandSettings(const TSettings& v, TSpanModel& span) {
    // Starts at 1 because row 0 holds null member pointers, which must not be dereferenced. The
    // row number is the mode number: with the defaults, mode 5 receives 220 and 2800.
    for (std::size_t m = 1; m < passbandEdgeKeys.size(); ++m) {
        span.ModeLoEdge[m] = v.*passbandEdgeKeys[m].first;
        span.ModeHiEdge[m] = v.*passbandEdgeKeys[m].second;
    }
    span.AlignTokHz = v.AlignTokHz;
}

void CapturePassbandSettings(TSettings& v, const TSpanModel& span) {
    for (std::size_t m = 1; m < passbandEdgeKeys.size(); ++m) {
        v.*passbandEdgeKeys[m].first = span.ModeLoEdge[m];
        v.*passbandEdgeKeys[m].second = span.ModeHiEdge[m];
    }
    v.AlignTokHz = span.AlignTokHz;
    // These two go one way only: they are recorded for the file, and ApplyPassbandSettings does
    // not set them.
    v.PBLeftPos = span.PassbandLoPos;
    v.PBRightPos = span.PassbandHiPos;
}

void ApplyMainSharedSettings(const TSettings& v, TMainShared& main) {
    main.VolumeLevel = float(v.Volume);
    // With the formula in the header, position 0 gives 0.06, the default 20 gives about 0.0205 and
    // 100 gives 0.
    main.AgcThreshold = AgcThreshold(v.Threshold);
}

// Only the volume is taken back. The AGC threshold is a derived value, so the record's own
// Threshold position is what gets saved.
void CaptureMainSharedSettings(TSettings& v, const TMainShared& main) {
    // The gauge shows the integer part of the volume, and its position is what is saved.
    v.Volume = std::trunc(double(main.VolumeLevel.load()));
}

void ApplyFrequencyEntrySettings(const TSettings& v, TFrequencyEntry& entry) {
    entry.WheelDir = v.WheelDir;
    entry.WheelStep = v.WheelStep;
}

void CaptureFrequencyEntrySettings(TSettings& v, const TFrequencyEntry& entry) {
    v.WheelDir = entry.WheelDir;
    v.WheelStep = entry.WheelStep;
}

// Slider positions from 0 to 1 map to exponents from 0 to 2.5; the default 0.356 gives 0.89.
double ContrastExponentFromSlider(double contrast) { return contrast * 2.5; }

int32_t AvgSpecOffsetFromIndex(int32_t index) {
    if (index < 0 || index >= int32_t(AvgSpecOffsetItems.size())) index = 6;
    return AvgSpecOffsetItems[std::size_t(index)];
}

std::string LoadedCorrFactorText(double corrFactor) {
    char text[64];
    // The label shows the reciprocal of the stored factor, so 0.9999 reads "1.0001000". The factor
    // must not be zero, which the limits applied at load ensure.
    std::snprintf(text, sizeof text, "%.7f", 1.0 / corrFactor);
    return text;
}

std::string LoadedPpmText(double corrFactor) {
    char text[64];
    // The sign is opposite to the stored factor's own deviation: 0.9999 gives "100.01 ppm", 1.0001
    // gives "-99.99 ppm" and 1.0 gives "0.00 ppm".
    std::snprintf(text, sizeof text, "%.2f ppm", (1.0 / corrFactor - 1.0) * 1000000.0);
    return text;
}
