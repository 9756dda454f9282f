// The settings file: the record of every key, the one table of keys that drives the load and the
// save, the file-name rules, and the functions that hand the values to their owners.
//
// "Trevix+.ini" in the program folder is the main settings file, read at start-up and written at
// every close; "Trevix+_" + name in the same folder are the named copies the user saves and
// loads. Five sections: "DONGLE", "Ctrl", "SDR", "Display", "AdvForm".
//
// The flow the main window follows:
//   load:  Store.LoadSettings(name, mainWindowTop) reads the file into Store.Values, then the
//          Apply...Settings functions hand the values to their owners (the load itself talks to no
//          dongle and runs no handler; the after-load refresh of the main window does);
//   save:  the Capture...Settings functions take the owners' values into Store.Values, then
//          Store.SaveSettings(name) writes them.
// Keys whose owners have no home yet (window positions, slider positions, gauges, the advanced
// window's controls) live in the record alone and are saved from it.
//
// GUI thread only. The receiver may run meanwhile: the Apply functions write the DSP state the
// way the controls' own handlers would.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

class TFCD;
class TFrequencyEntry;
class TSDR;
class TSpanModel;
class TSWState;
class TIniFile;
enum class TIniLoadResult;
struct TMainShared;

inline constexpr char MainSettingsName[] = "*";  // the LoadSettings / SaveSettings argument
inline constexpr char MainSettingsFile[] = "Trevix+.ini";
inline constexpr char NamedSettingsPrefix[] = "Trevix+_";
inline constexpr char SettingsExtension[] = ".ini";

inline constexpr char SaveFailedText[] = "Unable to write the INI file. Check the permissions";
inline constexpr char SaveFailedCaption[] = "Trevix+ problem";
inline constexpr char ResetConfirmText[] = "Reset to default settings.. confirm ?";
// The warning of a load that found a settings file it does not read (a FIFO, a device, a
// folder, more than 1 MiB, no permission): "Settings file <name> not read: <reason>. The
// default settings are used." Empty for a file that was read or is not there at all.
std::string SettingsNotReadText(const std::string& fileName, TIniLoadResult result);

// The spectrum window keeps at least this size (pixels).
inline constexpr int32_t SpectrumMinWidth = 135;
inline constexpr int32_t SpectrumMinHeight = 204;

// The entries of the advanced window's averaged-spectrum offset box (dB); "AvgSpecOffsIdx"
// selects one.
inline constexpr std::array<int32_t, 7> AvgSpecOffsetItems = {0, 1, 2, 5, 10, 15, 20};

// One field per key, named as the key, with the key's type: integers int32_t, floats double,
// booleans bool, strings std::string. A default-constructed record holds every key's default.
struct TSettings {
    TSettings();
    friend bool operator==(const TSettings&, const TSettings&) = default;

    // [DONGLE]
    int32_t LNAGain;    // 1 high, 0 low
    int32_t MixerGain;  // 1 high, 0 low
    int32_t PLLfreq;    // Hz, the dongle frequency
    int32_t IFGain;     // dB, 0 to 59
    double CorrFactor;  // main file only
    // [Ctrl]
    int32_t WheelDir;            // 0 normal, 1 reversed
    int32_t AGCType;             // 1 fast, 2 medium, 3 slow
    int32_t DisplayedFrequency;  // Hz, the calibration pair, only kept to be saved again
    int32_t ActualFrequency;     // Hz
    double TunedFrequency;       // Hz, a whole number after a load
    std::string OutputSoundCard;
    int32_t Mode;  // 1 AM, 2 ECSS, 3 FM, 4 LSB, 5 USB, 6 CW
    bool AlignTokHz;
    bool ShowSM;
    int32_t WheelStep;  // Hz
    double Volume;      // gauge positions, whole numbers after a load
    double Threshold;
    double DenoiserLevel;
    int32_t NoiseBlankerLevel;
    std::string IQfileDir;
    // [SDR]
    bool DeEmphasis;  // written to the main file only, read from any
    int32_t CWPitch;  // Hz
    double Skew;      // main file only
    double Qmult;     // main file only
    // [Display]
    int32_t WF1Speed;
    int32_t ZoomFac;  // 1, 2, 4, 8 or 16
    int32_t WinLeft, WinTop, WinHeight, WinWidth;
    int32_t AMLeft, AMRight, ECSSLeft, ECSSRight, FMLeft, FMRight;  // passband edges, Hz
    int32_t LSBLeft, LSBRight, USBLeft, USBRight, CWLeft, CWRight, WFMLeft, WFMRight;
    bool AveragedSpectrum;
    bool AutoDC;
    double Gain, Level, Contrast, Bightness;  // slider centre positions, 0 to 1
    int32_t ScaleStart;                       // Hz, ViewLeftFreq
    int32_t AvgSpecOffsIdx;                   // index into AvgSpecOffsetItems
    double PBLeftPos, PBRightPos;             // passband slider positions: written, never read
    // [AdvForm]
    int32_t SQLevel;  // gauge 0 to 1000
    int32_t Qfactor;  // gauge 0 to 1000
    // The rigctl server for satellite trackers (gpredict): the advanced window's switch, and
    // where it listens ("ADDRESS:PORT", as --rigctl takes it).
    bool RigctlServer;
    std::string RigctlAddress;
};

// --- the table of keys -------------------------------------------------------------------

// clang-format off
enum class TKey : int {
    LNAGain, MixerGain, PLLfreq, IFGain, CorrFactor,
    WheelDir, AGCType, DisplayedFrequency, ActualFrequency, TunedFrequency, OutputSoundCard, Mode,
    AlignTokHz, ShowSM, WheelStep, Volume, Threshold, DenoiserLevel, NoiseBlankerLevel, IQfileDir,
    DeEmphasis, CWPitch, Skew, Qmult,
    WF1Speed, ZoomFac, WinLeft, WinTop, WinHeight, WinWidth,
    AMLeft, AMRight, ECSSLeft, ECSSRight, FMLeft, FMRight, LSBLeft, LSBRight, USBLeft, USBRight,
    CWLeft, CWRight, WFMLeft, WFMRight,
    AveragedSpectrum, AutoDC, Gain, Level, Contrast, Bightness, ScaleStart, AvgSpecOffsIdx,
    PBLeftPos, PBRightPos,
    SQLevel, Qfactor, RigctlServer, RigctlAddress,
    Count
};
// clang-format on
inline constexpr int SettingsKeyCount = int(TKey::Count);

// In the order of the alternatives of TSettingsField and TKeyDefault.
enum class TKeyType { Integer, Float, Bool, String };

// Which files a key is read from and written to.
enum class TKeyScope {
    AnyFile,            // read from and written to every settings file
    MainFileOnly,       // read from and written to the main file only
    WrittenToMainOnly,  // read from every file, written to the main file only
    WrittenOnly,        // written to every file, never read
};

using TSettingsField = std::variant<int32_t TSettings::*, double TSettings::*, bool TSettings::*,
                                    std::string TSettings::*>;
using TKeyDefault = std::variant<int32_t, double, bool, const char*>;

struct TSettingsKey {
    TKey Id;
    const char* Section;
    const char* Name;
    TKeyType Type;
    TKeyDefault Default;
    TSettingsField Field;
    TKeyScope Scope = TKeyScope::AnyFile;
};

// Every key, indexed by TKey.
extern const std::array<TSettingsKey, SettingsKeyCount> SettingsKeys;
inline const TSettingsKey& SettingsKey(TKey key) { return SettingsKeys[std::size_t(key)]; }

// The order in which LoadSettings reads the keys (the written-only keys are not in it) and the
// order in which SaveSettings writes them; a new file therefore has its sections in the order
// "DONGLE", "Display", "Ctrl", "AdvForm", "SDR".
extern const std::array<TKey, SettingsKeyCount - 2> SettingsLoadOrder;
extern const std::array<TKey, SettingsKeyCount> SettingsSaveOrder;

// --- loading and saving --------------------------------------------------------------------

enum class TSettingsFileKind { Main, Named };
inline TSettingsFileKind SettingsFileKind(const std::string& name) {
    return name == MainSettingsName ? TSettingsFileKind::Main : TSettingsFileKind::Named;
}

// Reads every key of the load order from ini into values, a missing or malformed key as its
// default; the main-file-only keys only for kind Main (values keeps its own otherwise). Then
// brings every value into its meaningful range (LimitLoadedValues). Never fails.
void ReadSettings(const TIniFile& ini, TSettingsFileKind kind, TSettings& values);

// What the load does with values outside their meaningful range, so that nothing later indexes
// out of range or divides by zero:
//   LNAGain, MixerGain  non-zero -> 1
//   PLLfreq             0 ... 2100096000 (the tuning range plus half the band)
//   IFGain              its low byte, at most 59
//   CorrFactor          outside (0.9, 1.1), the factors a calibration can give -> 1.0
//   WheelDir            anything but 1 -> 0
//   AGCType             outside 1 ... 3 -> 3
//   TunedFrequency      cut to a whole number, then 50000 ... 2100000000
//   Mode                outside 1 ... 6 -> 5
//   Volume, Threshold, DenoiserLevel, NoiseBlankerLevel, SQLevel, Qfactor
//                       cut to whole numbers within their gauges (0 ... 100, 0 ... 1000)
//   CWPitch             200 ... 1000, the range of the pitch dialog
//   Skew, Qmult         -0.1212 ... 0.1212 and 0.899 ... 1.101, the reach of the balance sliders
//   WF1Speed            0 ... 100
//   ZoomFac             not 1, 2, 4, 8 or 16 -> 1
//   the passband edges  0 ... 12000 (no edge lies farther from the tuned frequency)
//   Gain, Level, Contrast, Bightness  0 ... 1
//   ScaleStart          -96000 ... 2100096000
//   AvgSpecOffsIdx      outside the list -> 6
// WheelStep, the window position and the calibration pair are taken as they are.
void LimitLoadedValues(TSettings& values);

// The spectrum window sits above the main window: when its top plus height pass the main
// window's top it moves to top 0 with the main window's top as height. Then it keeps at least
// SpectrumMinWidth x SpectrumMinHeight.
void LimitSpectrumWindowBounds(TSettings& values, int32_t mainWindowTop);

// Writes every key of the save order, the main-file-only and written-to-main-only keys only for
// kind Main, with one write of the file. False when the file cannot be written; it then stays
// as it was, whole.
bool WriteSettings(TIniFile& ini, TSettingsFileKind kind, const TSettings& values);

class TSettingsStore {
  public:
    // The message box of a failed save: text and caption. Empty: ShowWarning with the text.
    using TErrorBox = std::function<void(const std::string& text, const std::string& caption)>;

    // programFolder: the folder "D" of the file-name rules (ProgramFolders().Settings in the
    // program, a temporary folder in tests); a missing trailing "/" is added.
    explicit TSettingsStore(std::string programFolder, TErrorBox errorBox = {});

    // name "*" (MainSettingsName) or a full path. Remembers name for ReloadLastSettings, reads
    // the file (a path where no file is: the main file, silently) and applies the window bounds
    // rule with the main window's top. The kind follows the name, not the file read. A file that
    // is there but not read (see TIniFile) loads as a missing one, with ShowWarning
    // SettingsNotReadText.
    TSettingsFileKind LoadSettings(const std::string& name, int32_t mainWindowTop);
    // name "*" or a bare file name (with extension) of a named file. False, after the error box
    // SaveFailedText / SaveFailedCaption, when the file could not be written (it then holds
    // what it held before, whole).
    bool SaveSettings(const std::string& name);
    // LoadSettings with the name of the last load ("*" before any).
    TSettingsFileKind ReloadLastSettings(int32_t mainWindowTop);
    // The reset after its confirmation: deletes the main file and loads "*", so every key takes
    // its default, "CorrFactor", "Skew" and "Qmult" included. The values are the defaults even
    // when the file cannot be deleted; false then (the file still holds the old settings).
    bool ResetSettings(int32_t mainWindowTop);

    const std::string& ProgramFolder() const { return folder_; }
    const std::string& LastLoadName() const { return lastLoadName_; }
    std::string MainFileName() const { return folder_ + MainSettingsFile; }
    std::string LoadFileName(const std::string& name) const;
    std::string SaveFileName(const std::string& name) const;
    // The I/Q file folder for a loaded "IQfileDir": the recordings folder when the key is
    // empty or the old default ".\\"; else as it stands.
    std::string DefaultIQfileDir(const std::string& loaded) const;
    // Where the recordings go (with a trailing '/'), the default I/Q file folder; the program
    // folder until it is set. Also puts it into Values when they hold no folder of their own.
    void SetRecordingsFolder(std::string folder);
    const std::string& RecordingsFolder() const { return recordingsFolder_; }

    TSettings Values;

  private:
    std::string folder_;
    std::string recordingsFolder_;
    TErrorBox errorBox_;
    std::string lastLoadName_ = MainSettingsName;
};

// The name rules of the two menu commands. SaveSettClick: the file-name part of the path the save
// dialog chose, everything from its last "." replaced by ".ini" (".ini" appended when it has no
// "."), a leading "Trevix+_" dropped: the name for SaveSettings. ReloadSettClick: ".ini" appended
// to a path without any ".": the name for LoadSettings.
std::string SaveNameFromDialogPath(const std::string& chosenPath);
std::string LoadNameFromDialogPath(const std::string& chosenPath);

// --- the owners ----------------------------------------------------------------------------
// Apply: record -> owner after a load. Capture: owner -> record before a save. The
// main-file-only keys ("CorrFactor", "Skew", "Qmult") are applied only after a load of kind Main.

// TFCD: LNAGain, MixerGain, PLLfreq, IFGain, CorrFactor.
void ApplyDongleSettings(const TSettings& values, TSettingsFileKind kind, TFCD& fcd);
void CaptureDongleSettings(TSettings& values, const TFCD& fcd);

// TSDR: Mode, AgcType ("AGCType"), CalDisplayed / CalActual ("DisplayedFrequency" /
// "ActualFrequency"), TunedFreq, OutCardName ("OutputSoundCard"), DeEmphasisOn, CWPitch, Skew,
// Qmult; and SquelchThr derived from "SQLevel": (position / 1000)^15 + 2e-7.
void ApplySdrSettings(const TSettings& values, TSettingsFileKind kind, TSDR& sdr);
void CaptureSdrSettings(TSettings& values, const TSDR& sdr);

// TSWState: ZoomFactor with HalfSpan = 96000 / ZoomFactor, ViewLeftFreq ("ScaleStart"), AutoDC,
// the slider positions GainPosCenter, LevelPosCenter, ContrastPosCenter, BrightnessPosCenter
// ("Gain", "Level", "Contrast", "Bightness") and WF1SpeedPosition, and ContrastExponent derived
// from "Contrast".
void ApplySpectrumSettings(const TSettings& values, TSWState& sw);
void CaptureSpectrumSettings(TSettings& values, const TSWState& sw);

// TSpanModel (the spectrum window's passband model): ModeLoEdge / ModeHiEdge of modes 1 ... 7
// from "<mode>Left" / "<mode>Right" (AM, ECSS, FM, LSB, USB, CW, WFM), AlignTokHz. Captured as
// well: "PBLeftPos" / "PBRightPos" from PassbandLoPos / PassbandHiPos, the passband slider's
// thumbs.
void ApplyPassbandSettings(const TSettings& values, TSpanModel& span);
void CapturePassbandSettings(TSettings& values, const TSpanModel& span);

// TMainShared: VolumeLevel, the volume equal to the "Volume" gauge position, and AgcThreshold
// derived from the "Threshold" gauge: 0.06 - 0.03 log10(position x 0.99 + 1).
void ApplyMainSharedSettings(const TSettings& values, TMainShared& main);
void CaptureMainSharedSettings(TSettings& values, const TMainShared& main);

// TFrequencyEntry (the main window's digit and wheel state): WheelDir, WheelStep.
void ApplyFrequencyEntrySettings(const TSettings& values, TFrequencyEntry& entry);
void CaptureFrequencyEntrySettings(TSettings& values, const TFrequencyEntry& entry);

// Values the load derives for owners that take them through their own controls.
double ContrastExponentFromSlider(double contrast);  // contrast x 2.5
int32_t AvgSpecOffsetFromIndex(int32_t index);  // dB; the default entry for an index off the list
// The advanced window's calibration labels after a load: 1 / factor with seven decimals, and
// (1 / factor - 1) x 1000000 with two decimals followed by " ppm".
std::string LoadedCorrFactorText(double corrFactor);
std::string LoadedPpmText(double corrFactor);
