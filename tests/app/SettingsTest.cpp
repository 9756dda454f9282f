// The settings file through real files in a temporary program folder: defaults, the exact file
// the save writes, round trips, named files, the main-file-only keys, the window rule, failing
// and interrupted saves, one write per save, files that are not read, foreign files and values
// out of range.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/FrequencyEntry.h"
#include "app/Settings.h"
#include "display/SWF.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "engine/RunFlags.h"
#include "platform/Hid.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "tests/platform/IniFileBadFiles.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UnprivilegedUser.h"

namespace {

namespace fs = std::filesystem;

// Checks the settings store against real files: what a load puts into the record `Values`, which
// bytes a save leaves on disk, and which messages appear when either fails. A load fills only the
// record; the Apply functions carry it on to the receiver, dongle, spectrum, passband and entry
// objects that the fixture owns, and the Capture functions bring their state back for a save. The
// main file and named files follow different rules, so the file kind returned by a load has to be
// passed on to Apply. Failures are provoked with permissions, file-size limits, special files and
// child processes.
constexpr int32_t MainTop = 800;  // the main window's top in every test that does not say

std::string readFile(const std::string& path) {
    // Binary, so that CRLF line ends and a byte order mark reach the comparison unchanged. A file
    // that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the test goes on. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// A field of the record as a number (booleans 0 / 1); strings are not numbers.
double numeric(const TSettings& values, TKey key) {
    // The key table holds a pointer to a member of one of several types; the visit picks the type
    // and reads that member from `values`.
    return std::visit(
        [&](auto field) -> double {
            using T = std::remove_cvref_t<decltype(values.*field)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // NaN is unequal to everything, itself included: a string key would fail each
                // EXPECT_EQ but pass each EXPECT_NE without testing anything. Callers therefore
                // leave string keys out.
                return std::numeric_limits<double>::quiet_NaN();
            } else {
                return double(values.*field);
            }
        },
        SettingsKey(key).Field);
}

using testsupport::AsUnprivilegedUser;

// The defaults, with the two written-only passband slider positions of `current`: no load
// reads them, the slider owns them.
// The defaults a store in `folder` loads: the record's, with the I/Q file folder the program
// folder, where the recordings go.
TSettings StoreDefaults(const std::string& folder) {
    // A bare TSettings does not know the store's folder, so it would differ from a freshly loaded
    // record in IQfileDir.
    TSettings v;
    v.IQfileDir = folder;
    return v;
}

// Callers pass the very record they are checking, so the two slider positions match by
// construction and the whole-record comparison covers all the other fields.
TSettings defaultsKeepingThePassbandSlider(const TSettings& current, const std::string& folder) {
    TSettings v = StoreDefaults(folder);
    v.PBLeftPos = current.PBLeftPos;
    v.PBRightPos = current.PBRightPos;
    return v;
}

// The main window's tuning side, doing nothing: the passband model only needs one to exist.
class IdleTuningHost : public TTuningHost {
  public:
    void TuningChanged() override {}
    void RetuneDongle(int32_t) override {}
    // Reports success, so a caller sees a tuned dongle and has no reason to quit.
    bool SetDongleFrequencyOrQuit(int32_t, const char*) override { return true; }
};

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp also skips the test body, so no test goes on to write files
        // when there is no temporary folder.
        ASSERT_FALSE(root.empty());
        fs::create_directories(folder);
        fs::create_directories(otherFolder);
    }

    // Each store starts with a default record and no remembered file name, as after a program
    // start. Messages of all stores in a test collect in the fixture's `boxes`, so a store must
    // not outlive the fixture.
    TSettingsStore makeStore() {
        return TSettingsStore(folder, [this](const std::string& text, const std::string& caption) {
            boxes.emplace_back(text, caption);
        });
    }

    // Only the dongle and receiver functions take the kind, because the keys that depend on it are
    // theirs: CorrFactor on one side; Skew, Qmult and DeEmphasis on the other.
    void applyAll(const TSettings& v, TSettingsFileKind kind) {
        ApplyDongleSettings(v, kind, fcd);
        ApplySdrSettings(v, kind, sdr);
        ApplySpectrumSettings(v, sw);
        ApplyPassbandSettings(v, span);
        ApplyMainSharedSettings(v, main);
        ApplyFrequencyEntrySettings(v, entry);
    }
    // Fields without an owner keep what `v` held before, so the result depends on the record
    // passed in.
    void captureAll(TSettings& v) {
        CaptureDongleSettings(v, fcd);
        CaptureSdrSettings(v, sdr);
        CaptureSpectrumSettings(v, sw);
        CapturePassbandSettings(v, span);
        CaptureMainSharedSettings(v, main);
        CaptureFrequencyEntrySettings(v, entry);
    }

    // A value for every key that differs from its default and lies in its range.
    static TSettings everyKeyChanged() {
        // A new key needs a line here as well. The round trip test fails for a numeric key left at
        // its default, but it does not notice a forgotten string key.
        TSettings v;
        v.LNAGain = 0;
        v.MixerGain = 1;
        v.PLLfreq = 7052000;
        v.IFGain = 42;
        v.CorrFactor = 1.0000201;
        v.WheelDir = 1;
        v.AGCType = 1;
        v.DisplayedFrequency = 10000123;
        v.ActualFrequency = 10000456;
        v.TunedFrequency = 7100000;
        v.OutputSoundCard = "Speakers (USB Audio)";
        v.Mode = 4;
        v.AlignTokHz = false;
        v.ShowSM = false;
        v.WheelStep = 250;
        v.Volume = 55;
        v.Threshold = 42;
        v.DenoiserLevel = 700;
        v.NoiseBlankerLevel = 33;
        // The space inside the path has to survive the file.
        v.IQfileDir = "/home/op/iq files/";
        v.DeEmphasis = false;
        v.CWPitch = 750;
        v.Skew = -0.0123;
        v.Qmult = 1.0042;
        v.WF1Speed = 12;
        v.ZoomFac = 8;
        v.WinLeft = 17;
        v.WinTop = 3;
        v.WinHeight = 500;
        v.WinWidth = 1024;
        // Left and right differ in every pair below, in some by only 1, so a value that ends up on
        // the wrong side or in the wrong mode is noticed.
        v.AMLeft = 5000;
        v.AMRight = 5001;
        v.ECSSLeft = 4000;
        v.ECSSRight = 4001;
        v.FMLeft = 7000;
        v.FMRight = 7001;
        v.LSBLeft = 3000;
        v.LSBRight = 300;
        v.USBLeft = 100;
        v.USBRight = 2700;
        v.CWLeft = 125;
        v.CWRight = 126;
        v.WFMLeft = 60;
        v.WFMRight = 11000;
        v.AveragedSpectrum = true;
        v.AutoDC = false;
        v.Gain = 0.25;
        v.Level = 0.5;
        v.Contrast = 0.75;
        v.Bightness = 0.125;
        v.ScaleStart = 6956000;
        v.AvgSpecOffsIdx = 3;
        v.PBLeftPos = 0.4;
        v.PBRightPos = 0.6;
        v.SQLevel = 123;
        v.Qfactor = 987;
        v.RigctlServer = true;
        // Starts with a bracket like a section header, and must still be read as a plain value.
        v.RigctlAddress = "[::1]:4600";
        return v;
    }

    testsupport::TempFolder temp{"trevix-settings"};
    // Built from `temp`, so declared after it. The trailing slashes let the tests append a file
    // name directly.
    std::string root = temp.Path(), folder = temp / "program/", otherFolder = temp / "elsewhere/";
    std::vector<std::pair<std::string, std::string>> boxes;
    // The order matters from here on: the dongle is built on the emulator, and the passband model
    // on the four objects before it.
    TSDR sdr;
    HidEmulator emu;
    TFCD fcd{emu, emu.clock()};
    TSWState sw{sdr};
    IdleTuningHost host;
    TSpanModel span{sw, sdr, fcd, host};
    TMainShared main;
    TFrequencyEntry entry;
};

TEST_F(SettingsTest, FirstStartWithoutAFileGivesTheDefaults) {
    TSettingsStore store = makeStore();
    // The name asked for decides the kind, even though no file exists yet.
    EXPECT_EQ(store.LoadSettings(MainSettingsName, MainTop), TSettingsFileKind::Main);
    applyAll(store.Values, TSettingsFileKind::Main);
    EXPECT_EQ(store.Values, StoreDefaults(folder));
    EXPECT_EQ(sdr.TunedFreq, 145950000.0);
    EXPECT_EQ(fcd.PLLfreq, 145920000);
    EXPECT_EQ(sdr.Mode, ModeUSB);
    EXPECT_EQ(fcd.LNAGain, 1);
    EXPECT_EQ(fcd.MixerGain, 0);
    EXPECT_EQ(fcd.IFGain, 15);
    EXPECT_EQ(fcd.CorrFactor, 1.0);
    EXPECT_EQ(entry.WheelStep, 1000);
    EXPECT_EQ(entry.WheelDir, 0);
    EXPECT_EQ(sdr.AgcType, 3);
    EXPECT_TRUE(sdr.DeEmphasisOn);
    EXPECT_EQ(sdr.CWPitch, 600.0f);
    EXPECT_EQ(sw.ZoomFactor, 1);
    EXPECT_EQ(sw.HalfSpan, 96000);
    // Taken from the record's ScaleStart, not worked out from the dongle frequency.
    EXPECT_EQ(sw.ViewLeftFreq, 144284000);
    EXPECT_TRUE(sw.AutoDC);
    EXPECT_EQ(main.VolumeLevel, 30.0f);
    // The default Threshold of 20 gives 20 * 0.99 + 1 = 20.8, whose logarithm is about 1.318, so
    // the result is about 0.0205. The ends of the slider give 0.06 at 0 and 0 at 100.
    EXPECT_FLOAT_EQ(main.AgcThreshold, float(0.06 - 0.03 * std::log10(20 * 0.99 + 1)));
    // The default SQLevel of 300 counts as 0.3. Its 15th power is only about 1.4e-8, so the added
    // 2e-7 makes up most of the threshold.
    EXPECT_FLOAT_EQ(sdr.SquelchThr, float(std::pow(0.3, 15.0) + 2e-7));
    EXPECT_EQ(store.Values.WF1Speed, 69);
    // The default is a single-precision number widened to double; the plain double 0.19789474
    // would not compare equal.
    EXPECT_EQ(store.Values.Gain, double(0.19789474f));
    // The recordings folder, not the old ".\\".
    EXPECT_EQ(store.Values.IQfileDir, folder);
    // The name under which the store remembers the main file.
    EXPECT_EQ(store.LastLoadName(), "*");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(fs::exists(store.MainFileName()));  // loading creates nothing
}

// The I/Q file folder: without a key, and for the old ".\\" of earlier files, the folder where
// the recordings go (the program folder, or the recordings folder once it is set); a folder the
// user chose stays.
TEST_F(SettingsTest, IQFileFolderDefaultsToTheRecordingsFolder) {
    struct Case {
        const char* line;  // "" : no key
        std::string expected;
    };
    const std::string recordings = folder + "recordings/";
    for (bool set : {false, true}) {
        const std::string where = set ? recordings : folder;
        // An empty value is treated like a missing key, not as an empty folder name.
        for (const Case& c :
             {Case{"", where}, Case{"IQfileDir=.\\\n", where}, Case{"IQfileDir=\n", where},
              Case{"IQfileDir=/home/op/iq/\n", "/home/op/iq/"}}) {
            writeFile(folder + "Trevix+.ini", std::string("[Ctrl]\n") + c.line);
            TSettingsStore store = makeStore();
            // Checked before the recordings folder is set: until then the program folder is the
            // default.
            EXPECT_EQ(store.Values.IQfileDir, folder);
            // Given without a trailing slash, yet expected with one below: the store adds it, so
            // that file names can be appended.
            if (set) store.SetRecordingsFolder(folder + "recordings");
            // Setting the folder changes the record at once, not only at the next load.
            EXPECT_EQ(store.Values.IQfileDir, where) << "before any load";
            store.LoadSettings(MainSettingsName, MainTop);
            EXPECT_EQ(store.Values.IQfileDir, c.expected) << c.line;
        }
    }
}

// The main file written from the defaults, line by line: the sections in the order the save
// meets them, every key in the save order, the formats of each type.
TEST_F(SettingsTest, SaveWritesTheMainFileInItsOrder) {
    TSettingsStore store = makeStore();
    ASSERT_TRUE(store.SaveSettings(MainSettingsName));
    // Compared as a whole, so a new key, a changed default or a different order must be entered
    // here too. Booleans appear as 0 or 1, an empty string leaves nothing after the "=", and
    // fractions carry up to 15 significant digits: the single-precision Gain becomes
    // 0.197894737124443.
    EXPECT_EQ(readFile(folder + "Trevix+.ini"),
              "[DONGLE]\n"
              "LNAGain=1\nPLLfreq=145920000\nMixerGain=0\nIFGain=15\nCorrFactor=1\n"
              "[Display]\n"
              "WinLeft=0\nWinTop=0\nWinHeight=600\nWinWidth=900\nWF1Speed=69\nZoomFac=1\n"
              "PBLeftPos=0.45\nPBRightPos=0.55\n"
              "CWLeft=250\nCWRight=250\nAMLeft=6000\nAMRight=6000\nFMLeft=6000\nFMRight=6000\n"
              "USBLeft=220\nUSBRight=2800\nLSBLeft=2800\nLSBRight=220\nWFMLeft=50\n"
              "WFMRight=12000\nECSSLeft=6000\nECSSRight=6000\n"
              "ScaleStart=144284000\nAveragedSpectrum=0\nAutoDC=1\nAvgSpecOffsIdx=6\n"
              "Gain=0.197894737124443\nLevel=0.212631583213806\nContrast=0.356000006198883\n"
              "Bightness=0.358000010251999\n"
              "[Ctrl]\n"
              "ShowSM=1\nAlignTokHz=1\nTunedFrequency=145950000\nOutputSoundCard=\nMode=5\n"
              "DisplayedFrequency=10000000\nActualFrequency=10000000\nAGCType=3\nWheelDir=0\n"
              "NoiseBlankerLevel=0\nVolume=30\nThreshold=20\nDenoiserLevel=310\n"
              "WheelStep=1000\nIQfileDir=" +
                  folder +
                  "\n"
                  "[AdvForm]\n"
                  "SQLevel=300\nQfactor=550\nRigctlServer=0\nRigctlAddress=127.0.0.1:4532\n"
                  "[SDR]\n"
                  "CWPitch=600\nSkew=0\nQmult=1\nDeEmphasis=1\n");
}

TEST_F(SettingsTest, NamedFileHoldsNeitherCorrectionsNorDeEmphasis) {
    TSettingsStore store = makeStore();
    ASSERT_TRUE(store.SaveSettings(MainSettingsName));
    ASSERT_TRUE(store.SaveSettings("dx.ini"));
    // The expected named file is the main file less four lines. Deriving it keeps both tests in
    // step when keys are added, and shows that everything else, including the [SDR] section with
    // CWPitch, is written the same way.
    std::string expected = readFile(folder + "Trevix+.ini");
    for (const char* line : {"CorrFactor=1\n", "Skew=0\n", "Qmult=1\n", "DeEmphasis=1\n"}) {
        const std::size_t at = expected.find(line);
        // Without this check a renamed key or changed default would pass npos to erase, which
        // throws.
        ASSERT_NE(at, std::string::npos) << line;
        expected.erase(at, std::string(line).size());
    }
    EXPECT_EQ(readFile(folder + "Trevix+_dx.ini"), expected);
}

TEST_F(SettingsTest, SaveThenLoadRoundTripsEveryKey) {
    const TSettings changed = everyKeyChanged();
    const TSettings defaults;
    // Makes sure the round trip proves something: a key left at its default would come back right
    // even if it were never written or read.
    for (const TSettingsKey& key : SettingsKeys) {
        if (key.Type == TKeyType::String) continue;
        EXPECT_NE(numeric(changed, key.Id), numeric(defaults, key.Id)) << key.Name;
    }
    TSettingsStore writer = makeStore();
    writer.Values = changed;
    ASSERT_TRUE(writer.SaveSettings(MainSettingsName));

    TSettingsStore reader = makeStore();
    reader.LoadSettings(MainSettingsName, MainTop);
    TSettings expected = changed;
    // Written, never read: the reader keeps what it had.
    expected.PBLeftPos = defaults.PBLeftPos;
    expected.PBRightPos = defaults.PBRightPos;
    // Also shows that every changed value lies in range, since a load would otherwise have altered
    // it.
    EXPECT_EQ(reader.Values, expected);
    const std::string text = readFile(reader.MainFileName());
    EXPECT_NE(text.find("PBLeftPos=0.4\n"), std::string::npos);
    EXPECT_NE(text.find("PBRightPos=0.6\n"), std::string::npos);

    // A second save of what was read writes the same file again.
    ASSERT_TRUE(writer.SaveSettings(MainSettingsName));
    // The load left these two at their defaults, so without restoring them the second file would
    // say 0.45 and 0.55 where the first says 0.4 and 0.6.
    reader.Values.PBLeftPos = changed.PBLeftPos;
    reader.Values.PBRightPos = changed.PBRightPos;
    ASSERT_TRUE(reader.SaveSettings(MainSettingsName));
    EXPECT_EQ(readFile(reader.MainFileName()), text);
}

TEST_F(SettingsTest, OwnersTakeAndGiveBackTheirKeys) {
    const TSettings changed = everyKeyChanged();
    applyAll(changed, TSettingsFileKind::Main);
    EXPECT_EQ(fcd.PLLfreq, 7052000);
    EXPECT_EQ(fcd.CorrFactor, 1.0000201);
    EXPECT_EQ(sdr.TunedFreq, 7100000.0);
    EXPECT_EQ(sdr.Mode, ModeLSB);
    EXPECT_EQ(sdr.OutCardName, "Speakers (USB Audio)");
    // Kept in single precision, hence the float literals; the dongle's CorrFactor is compared as a
    // full double.
    EXPECT_EQ(sdr.Skew, -0.0123f);
    EXPECT_EQ(sdr.Qmult, 1.0042f);
    EXPECT_EQ(sdr.CalDisplayed, 10000123);
    EXPECT_EQ(sw.ZoomFactor, 8);
    // The full half span of 96000 divided by the zoom factor: 96000 / 8 = 12000.
    EXPECT_EQ(sw.HalfSpan, 12000);
    EXPECT_EQ(sw.ViewLeftFreq, 6956000);
    EXPECT_FALSE(sw.AutoDC);
    EXPECT_EQ(main.VolumeLevel, 55.0f);
    // For Threshold 42 the argument is 42.58 and its logarithm about 1.629, which leaves about
    // 0.0111.
    EXPECT_FLOAT_EQ(main.AgcThreshold, float(0.06 - 0.03 * std::log10(42 * 0.99 + 1)));
    EXPECT_FLOAT_EQ(sdr.SquelchThr, float(std::pow(0.123, 15.0) + 2e-7));
    EXPECT_EQ(entry.WheelStep, 250);
    EXPECT_EQ(entry.WheelDir, 1);

    EXPECT_EQ(sw.GainPosCenter, 0.25);
    EXPECT_EQ(sw.WF1SpeedPosition, 12);
    // The slider position times 2.5, here 1.875; position 0.4 gives an exponent of 1.
    EXPECT_FLOAT_EQ(sw.ContrastExponent, 0.75f * 2.5f);
    EXPECT_EQ(span.ModeLoEdge[ModeLSB], 3000);  // "LSBLeft": the lower edge, tuned - 3000
    EXPECT_EQ(span.ModeHiEdge[ModeLSB], 300);
    EXPECT_EQ(span.ModeLoEdge[ModeUSB], 100);  // "USBLeft"
    EXPECT_EQ(span.ModeHiEdge[ModeUSB], 2700);
    EXPECT_EQ(span.ModeLoEdge[ModeECSS], 4000);
    EXPECT_EQ(span.ModeHiEdge[7], 11000);  // the wide FM slot
    EXPECT_FALSE(span.AlignTokHz);

    // What the owners hold comes back into a record unchanged; the keys without an owner keep
    // the record's value.
    span.PassbandLoPos = changed.PBLeftPos;
    // Both positions are set by hand because no load brings them in; the default branch below
    // expects them back from the capture.
    span.PassbandHiPos = changed.PBRightPos;
    // Starts from the defaults, so any field that differs afterwards was put there by a capture.
    TSettings back;
    captureAll(back);
    const TSettings defaults;
    for (const TSettingsKey& key : SettingsKeys) {
        switch (key.Id) {
            case TKey::OutputSoundCard:
                EXPECT_EQ(back.OutputSoundCard, changed.OutputSoundCard);
                break;
            // 1.0042 and -0.0123 have no exact single-precision form, so the expected value takes
            // the same way through float as the captured one.
            case TKey::Skew:  // Skew and Qmult live in single precision
                EXPECT_EQ(back.Skew, double(float(changed.Skew)));
                break;
            case TKey::Qmult:
                EXPECT_EQ(back.Qmult, double(float(changed.Qmult)));
                break;
            // These keys must still hold their defaults after the capture. When one of them gets
            // an owner that captures it, its line has to leave this group, so that the default
            // branch checks it.
            case TKey::ShowSM:  // no owner yet: the record's own value
            case TKey::Threshold:
            case TKey::DenoiserLevel:
            case TKey::NoiseBlankerLevel:
            case TKey::IQfileDir:
            case TKey::WinLeft:
            case TKey::WinTop:
            case TKey::WinHeight:
            case TKey::WinWidth:
            case TKey::AveragedSpectrum:
            case TKey::AvgSpecOffsIdx:
            case TKey::SQLevel:
            case TKey::Qfactor:
            case TKey::RigctlServer:  // the program's (TProgram::SetRigctlServer)
            case TKey::RigctlAddress:
                // Strings have no number to compare; numeric() would return NaN on both sides and
                // fail.
                if (key.Type != TKeyType::String) {
                    EXPECT_EQ(numeric(back, key.Id), numeric(defaults, key.Id)) << key.Name;
                }
                break;
            // Every key not named above, including one added later, must come back exactly as it
            // was applied.
            default:
                EXPECT_EQ(numeric(back, key.Id), numeric(changed, key.Id)) << key.Name;
        }
    }
}

TEST_F(SettingsTest, NamedLoadKeepsCorrectionsAndSwitchesDeEmphasisOn) {
    // A named file from elsewhere that holds the main-only keys anyway.
    const std::string named = otherFolder + "Trevix+_portable.ini";
    // The three corrections lie within the accepted ranges, so if they have no effect it is
    // because of the file's kind and not because of a range check.
    writeFile(named,
              "[DONGLE]\nCorrFactor=0.95\nPLLfreq=3746600\n[SDR]\nSkew=0.1\nQmult=0.95\n"
              "[Ctrl]\nMode=4\n");
    fcd.CorrFactor = 1.0000201;
    sdr.Skew = 0.01f;
    sdr.Qmult = 1.01f;
    // Switched off beforehand, so finding it on later shows that the named load set it, not that
    // it was left alone.
    sdr.DeEmphasisOn = false;
    TSettingsStore store = makeStore();
    // Brings the live corrections into the record, as they are before a load in a running
    // receiver.
    captureAll(store.Values);

    EXPECT_EQ(store.LoadSettings(named, MainTop), TSettingsFileKind::Named);
    applyAll(store.Values, TSettingsFileKind::Named);
    EXPECT_EQ(fcd.CorrFactor, 1.0000201);
    EXPECT_EQ(sdr.Skew, 0.01f);
    EXPECT_EQ(sdr.Qmult, 1.01f);
    EXPECT_TRUE(sdr.DeEmphasisOn);
    EXPECT_EQ(fcd.PLLfreq, 3746600);
    EXPECT_EQ(sdr.Mode, ModeLSB);
    EXPECT_EQ(store.LastLoadName(), named);

    // The calibration may change the factor later; a named load still leaves it alone.
    fcd.CorrFactor = 1.00003;
    // The new factor was not captured, so the record does not hold 1.00003. That the dongle keeps
    // it shows that applying a named record leaves the factor alone.
    store.ReloadLastSettings(MainTop);
    applyAll(store.Values, TSettingsFileKind::Named);
    EXPECT_EQ(fcd.CorrFactor, 1.00003);
}

TEST_F(SettingsTest, NamedFileThatIsGoneLoadsTheMainFileSilently) {
    writeFile(folder + "Trevix+.ini", "[Ctrl]\nMode=3\n[DONGLE]\nCorrFactor=1.00002\n");
    TSettingsStore store = makeStore();
    const std::string gone = otherFolder + "Trevix+_gone.ini";
    // The kind stays Named although the content comes from the main file, so callers apply the
    // result by the rules for named files.
    EXPECT_EQ(store.LoadSettings(gone, MainTop), TSettingsFileKind::Named);
    EXPECT_EQ(store.Values.Mode, 3);
    // The name decides what is read: a named load takes no correction factor.
    EXPECT_EQ(store.Values.CorrFactor, 1.0);
    // The missing file's name is remembered, not the main file's, so a later reload asks for the
    // same named file again.
    EXPECT_EQ(store.LastLoadName(), gone);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SettingsTest, ReloadLastUsesTheRememberedName) {
    writeFile(folder + "Trevix+.ini", "[Ctrl]\nMode=1\n");
    const std::string named = otherFolder + "contest.ini";
    writeFile(named, "[Ctrl]\nMode=6\n");
    TSettingsStore store = makeStore();
    store.ReloadLastSettings(MainTop);  // before any load: the main file
    EXPECT_EQ(store.Values.Mode, 1);
    store.LoadSettings(named, MainTop);
    EXPECT_EQ(store.Values.Mode, 6);
    // Changed on disk between the two loads, so the reload has to read the file again and cannot
    // reuse the record.
    writeFile(named, "[Ctrl]\nMode=2\n");
    EXPECT_EQ(store.ReloadLastSettings(MainTop), TSettingsFileKind::Named);
    EXPECT_EQ(store.Values.Mode, 2);
}

TEST_F(SettingsTest, SavingOverAPickedNamedFileLandsInTheProgramFolder) {
    const std::string picked = otherFolder + "Trevix+_contest.ini";
    writeFile(picked, "untouched");
    // Only the bare name remains of the picked path: folder and "Trevix+_" prefix are dropped
    // here, and the save puts its own folder and prefix in front. The picked file itself is
    // therefore not written.
    const std::string name = SaveNameFromDialogPath(picked);
    EXPECT_EQ(name, "contest.ini");
    TSettingsStore store = makeStore();
    store.Values.Mode = ModeCW;
    ASSERT_TRUE(store.SaveSettings(name));
    EXPECT_TRUE(fs::exists(folder + "Trevix+_contest.ini"));
    // This name would result if the prefix were added without having been removed first.
    EXPECT_FALSE(fs::exists(folder + "Trevix+_Trevix+_contest.ini"));
    EXPECT_EQ(readFile(picked), "untouched");
    EXPECT_EQ(TIniFile(folder + "Trevix+_contest.ini").ReadInteger("Ctrl", "Mode", 0), 6);

    // A name without an extension gains ".ini".
    ASSERT_TRUE(store.SaveSettings(SaveNameFromDialogPath(otherFolder + "field day")));
    EXPECT_TRUE(fs::exists(folder + "Trevix+_field day.ini"));
}

// The two directions differ. For a save, folder and one prefix are removed and the last extension
// is replaced: "/x/a.b.cfg" becomes "a.b.ini". For a load, the path stays whole and ".ini" is
// added only when there is no dot in it.
TEST(SettingsNames, DialogPathsBecomeNames) {
    const std::pair<const char*, const char*> saveCases[] = {
        {"/x/Trevix+_contest.ini", "contest.ini"},
        {"/x/field day", "field day.ini"},
        {"/x/setup.txt", "setup.ini"},
        {"/x/a.b.cfg", "a.b.ini"},
        {"/x.d/plain", "plain.ini"},
        {"bare", "bare.ini"},
        {"/x/trevix+_lower.ini", "trevix+_lower.ini"},  // the prefix is matched exactly
        {"/x/Trevix+_Trevix+_twice.ini", "Trevix+_twice.ini"},
    };
    for (const auto& [path, name] : saveCases)
        EXPECT_EQ(SaveNameFromDialogPath(path), name) << path;

    const std::pair<const char*, const char*> loadCases[] = {
        {"/x/field", "/x/field.ini"},
        {"/x/a.ini", "/x/a.ini"},
        {"/x/a.cfg", "/x/a.cfg"},
        {"/x.d/field", "/x.d/field"},  // any "." in the path counts
    };
    for (const auto& [path, name] : loadCases)
        EXPECT_EQ(LoadNameFromDialogPath(path), name) << path;
}

// The window as it is stored and the main window's top, followed by the bounds expected after the
// limit.
struct BoundsCase {
    int32_t top, height, width, mainTop;
    int32_t expectTop, expectHeight, expectWidth;
};

// The overlap rule comes first and the least size second. With top 300 and height 600 the window
// would end at 900, below a main window at 800, so it moves to 0 and becomes 800 high. With the
// main window at 150 the height is first cut to 150 and then raised to 204, so the window may
// still overlap. A negative top is kept as long as the lower edge fits.
TEST(SettingsWindow, SpectrumWindowStaysAboveTheMainWindow) {
    const BoundsCase cases[] = {
        {0, 600, 900, 800, 0, 600, 900},      // fits
        {200, 600, 900, 800, 200, 600, 900},  // ends exactly at the main window
        {300, 600, 900, 800, 0, 800, 900},    // would overlap: top 0, height up to the main window
        {100, 100, 100, 800, 100, 204, 135},  // the least size
        {0, 600, 900, 150, 0, 204, 900},      // least height wins over the rule
        {2147483000, 2147483000, 900, 800, 0, 800, 900},  // no overflow in top + height
        {-5000, 600, 900, 800, -5000, 600, 900},
    };
    for (const BoundsCase& c : cases) {
        // A fresh record for each case, so bounds limited in one case cannot carry over into the
        // next.
        TSettings v;
        v.WinTop = c.top;
        v.WinHeight = c.height;
        v.WinWidth = c.width;
        LimitSpectrumWindowBounds(v, c.mainTop);
        EXPECT_EQ(v.WinTop, c.expectTop) << c.top << "+" << c.height;
        EXPECT_EQ(v.WinHeight, c.expectHeight) << c.top << "+" << c.height;
        EXPECT_EQ(v.WinWidth, c.expectWidth) << c.width;
    }
}

TEST_F(SettingsTest, LoadReducesAnOverlappingWindowAndSavesIt) {
    writeFile(folder + "Trevix+.ini", "[Display]\nWinTop=250\nWinHeight=700\n");
    TSettingsStore store = makeStore();
    // The stored window would end at 250 + 700 = 950, well below a main window at 600.
    store.LoadSettings(MainSettingsName, 600);
    EXPECT_EQ(store.Values.WinTop, 0);
    EXPECT_EQ(store.Values.WinHeight, 600);
    ASSERT_TRUE(store.SaveSettings(MainSettingsName));
    const TIniFile saved(store.MainFileName());
    // The fallbacks, 0 here and -1 for the top, differ from the expected values, so a key missing
    // from the file cannot pass.
    EXPECT_EQ(saved.ReadInteger("Display", "WinHeight", 0), 600);
    EXPECT_EQ(saved.ReadInteger("Display", "WinTop", -1), 0);
}

TEST_F(SettingsTest, ReadOnlyFolderStopsTheSaveWithTheMessage) {
    TSettingsStore store = makeStore();
    ::chmod(root.c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    {
        // Root is not held back by permission bits, so the saves have to run as another user. That
        // user can pass through the root folder (0755) and read the program folder, but cannot
        // create a file in it (0555). The block ends before the checks, so only the saves run this
        // way.
        AsUnprivilegedUser user;
        if (!user.ok()) GTEST_SKIP() << "cannot leave root";
        EXPECT_FALSE(store.SaveSettings(MainSettingsName));
        EXPECT_FALSE(store.SaveSettings("named.ini"));
    }
    // One message for each failed save; the named file reports its failure just like the main
    // file.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].first, "Unable to write the INI file. Check the permissions");
    EXPECT_EQ(boxes[0].second, "Trevix+ problem");
    EXPECT_FALSE(fs::exists(store.MainFileName()));
}

// A file-size limit stands for a disk that fills up during the save: the new file does not fit
// in 100 bytes. The save is one write of the whole file, so the old file stays as it was.
TEST_F(SettingsTest, SaveThatCannotBeWrittenWholeLeavesTheOldFile) {
    const std::string old = "[Ctrl]\nMode=3\n";
    writeFile(folder + "Trevix+.ini", old);
    TSettingsStore store = makeStore();
    // Starts as true, so the false expected below can only come from the save.
    bool saved = true;
    {
        // The limit holds for every file the process writes, so it is confined to the save itself.
        testsupport::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        saved = store.SaveSettings(MainSettingsName);
    }

    EXPECT_FALSE(saved);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Unable to write the INI file. Check the permissions");
    EXPECT_EQ(boxes[0].second, "Trevix+ problem");
    EXPECT_EQ(readFile(store.MainFileName()), old);
    // Only the settings file may be in the folder: a failed save has to remove the new file it had
    // begun.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The process dies in the middle of writing the new file (the file-size signal's own action):
// the settings file is still the old one, whole.
TEST_F(SettingsTest, ACrashDuringTheSaveLeavesTheOldFileWhole) {
    const std::string old = "[Ctrl]\nMode=3\n";
    writeFile(folder + "Trevix+.ini", old);
    TSettingsStore store = makeStore();
    // Values unlike the old file's, so a replaced file could not be mistaken for the old one.
    store.Values = everyKeyChanged();
    // Empties the output buffers before the fork, so the child does not inherit a copy of text
    // still waiting to be written.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action also dumps core; a limit of zero keeps the expected death
        // from leaving a core file behind.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered; the hard one stays as it was read. The whole file is
        // much longer than 200 bytes, so the write has to run into the limit.
        limit.rlim_cur = 200;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // With the signal ignored or handled, the write would merely fail and the save would
        // return. The default action ends the process on the spot, without any clean-up.
        std::signal(SIGXFSZ, SIG_DFL);
        // Not expected to return. If it does, _exit ends the child with status 0, which the
        // parent's check rejects, and no fixture destructor runs twice.
        store.SaveSettings(MainSettingsName);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Requires death by exactly this signal; a normal exit or another crash would not show that
    // the save was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    // Only the settings file is compared: the interrupted new file may still lie beside it, since
    // the child had no chance to remove it.
    EXPECT_EQ(readFile(store.MainFileName()), old);
}

// Every save replaces the file exactly once, whatever the number of keys: inotify sees one new
// file closed after writing and one rename onto the settings file.
TEST_F(SettingsTest, ASaveWritesTheFileOnce) {
    writeFile(folder + "Trevix+.ini", "[Ctrl]\nMode=3\n");
    // Non-blocking, so the read loop below ends once the queue is empty instead of waiting for
    // more events. The watch begins after the old file was written, so that write is not counted.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    TSettingsStore store = makeStore();
    store.Values = everyKeyChanged();
    ASSERT_TRUE(store.SaveSettings(MainSettingsName));
    ASSERT_TRUE(store.SaveSettings("named.ini"));

    std::vector<std::pair<std::string, uint32_t>> events;  // name, IN_CLOSE_WRITE or IN_MOVED_TO
    // The bytes are read as inotify_event structures, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        // One read can return several events of different lengths, each a header followed by `len`
        // bytes of name.
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The name is padded with zero bytes, so it is taken as a C string; with `len` 0 there
            // is no name at all.
            events.emplace_back(event->len > 0 ? event->name : "", event->mask);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    int closedAfterWriting = 0;
    std::vector<std::string> renamedOnto;
    for (const auto& [name, mask] : events) {
        if (mask & IN_CLOSE_WRITE) ++closedAfterWriting;
        if (mask & IN_MOVED_TO) renamedOnto.push_back(name);
    }
    // One for each of the two saves. A save that wrote key by key would close the file many times.
    EXPECT_EQ(closedAfterWriting, 2);
    EXPECT_EQ(renamedOnto, (std::vector<std::string>{"Trevix+.ini", "Trevix+_named.ini"}));

    TSettingsStore reader = makeStore();
    reader.LoadSettings(MainSettingsName, MainTop);
    // The single write must still have held every key; the two slider positions are not loaded and
    // so are expected at their defaults.
    TSettings expected = everyKeyChanged();
    expected.PBLeftPos = TSettings{}.PBLeftPos;
    expected.PBRightPos = TSettings{}.PBRightPos;
    EXPECT_EQ(reader.Values, expected);
}

// A main settings file that is a FIFO, a link to /dev/zero, a folder or larger than 1 MiB is not
// read: the load neither hangs nor reads without end, every key takes its default, and a
// warning names the file. A missing one is a first start: defaults without a warning.
TEST_F(SettingsTest, BadMainFilesLoadTheDefaultsWithAWarning) {
    const std::string file = folder + "Trevix+.ini";
    for (const TBadFileCase& c : BadFileCases) {
        // The case before may have left a folder, a FIFO or a link under this name. Removing a
        // link does not touch what it points to.
        fs::remove_all(file);
        ASSERT_TRUE(MakeBadFile(c.kind, file)) << c.name;
        // For the missing file this text goes unused, because no warning is expected there.
        const char* reason =
            c.result == TIniLoadResult::TooLarge ? "larger than 1 MiB" : "not a regular file";
        const std::string expectedWarning = c.kind == TBadFile::Missing
                                                ? std::string()
                                                : "Settings file " + file + " not read: " + reason +
                                                      ". The default settings are used.";
        EXPECT_EQ(SettingsNotReadText(file, c.result), expectedWarning) << c.name;
        // Runs in a child, so a load that hangs on the FIFO or reads /dev/zero without end fails
        // this case instead of stopping the whole run. The child's verdict comes back as the
        // returned bool, which is why the checks are joined into one expression.
        const bool ok = RunInBoundedChild([&] {
            testsupport::MessageRecorder recorder;
            TSettingsStore store = makeStore();
            // Filled with other values first, so defaults afterwards prove that the load reset
            // each key and did not just leave the record alone.
            store.Values = everyKeyChanged();
            store.LoadSettings(MainSettingsName, MainTop);
            const std::vector<std::string> expected =
                expectedWarning.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{expectedWarning};
            return store.Values == defaultsKeepingThePassbandSlider(store.Values, folder) &&
                   recorder.Warnings() == expected && recorder.Fatals().empty();
        });
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST_F(SettingsTest, ForeignFileLoadsAndKeepsItsUnknownLines) {
    // Gathers what a differently written file may hold: a byte order mark, CRLF line ends, other
    // letter case, spaces around "=", a decimal comma, a key given twice, comments and an unknown
    // section.
    const std::string original =
        "\xEF\xBB\xBF; Trevix+ settings, edited on another machine\r\n"
        "[dongle]\r\n"
        "pllFREQ = 7052000\r\n"
        "lnagain=0\r\n"
        "CorrFactor=1,0000201\r\n"
        "\r\n"
        "[Ctrl]\r\n"
        "MODE=1\r\n"
        "TunedFrequency=7100000\r\n"
        "WheelStep=500\r\n"
        "wheelstep=10\r\n"
        "; keep me\r\n"
        "[Extra]\r\n"
        "Something=else\r\n";
    writeFile(folder + "Trevix+.ini", original);
    TSettingsStore store = makeStore();
    store.LoadSettings(MainSettingsName, MainTop);
    EXPECT_EQ(store.Values.PLLfreq, 7052000);
    EXPECT_EQ(store.Values.LNAGain, 0);
    // The comma in "1,0000201" is taken as the decimal point.
    EXPECT_EQ(store.Values.CorrFactor, 1.0000201);
    EXPECT_EQ(store.Values.Mode, 1);
    EXPECT_EQ(store.Values.TunedFrequency, 7100000.0);
    EXPECT_EQ(store.Values.WheelStep, 500);  // the first of two
    const TSettings loaded = store.Values;

    ASSERT_TRUE(store.SaveSettings(MainSettingsName));
    const std::string text = readFile(store.MainFileName());
    // Known keys are rewritten in their old lines with the store's own spelling: "pllFREQ =
    // 7052000" becomes "PLLfreq=7052000". Keys the section lacked follow its last key, ahead of
    // the blank line, while the header keeps its lower case.
    EXPECT_TRUE(
        text.starts_with("\xEF\xBB\xBF; Trevix+ settings, edited on another machine\r\n"
                         "[dongle]\r\n"
                         "PLLfreq=7052000\r\n"
                         "LNAGain=0\r\n"
                         "CorrFactor=1.0000201\r\n"
                         "MixerGain=0\r\n"
                         "IFGain=15\r\n"
                         "\r\n"
                         "[Ctrl]\r\n"))
        << text;
    // The second wheelstep line is never read, and the save leaves it standing instead of updating
    // or removing it.
    for (const char* kept :
         {"wheelstep=10\r\n", "; keep me\r\n", "[Extra]\r\nSomething=else\r\n"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(text.find("[DONGLE]"), std::string::npos);  // no second section for the first
    // Every line ends with CRLF.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        // Keeps text[at - 1] inside the string should the file begin with a line feed.
        ASSERT_GT(at, 0u);
        EXPECT_EQ(text[at - 1], '\r') << at;
    }
    // Loading what was saved and saving it again writes the same file. (The records agree to
    // the 15 digits of the floats; the default slider positions are single-precision values
    // that 15 digits do not carry exactly.)
    TSettingsStore again = makeStore();
    again.LoadSettings(MainSettingsName, MainTop);
    EXPECT_EQ(again.Values.PLLfreq, loaded.PLLfreq);
    EXPECT_EQ(again.Values.CorrFactor, loaded.CorrFactor);
    EXPECT_NEAR(again.Values.Gain, loaded.Gain, 1e-15);
    ASSERT_TRUE(again.SaveSettings(MainSettingsName));
    EXPECT_EQ(readFile(again.MainFileName()), text);
}

// One line of a settings file under its section, and the number its key must hold after the load.
struct BadValueCase {
    const char* section;
    const char* line;
    TKey key;
    double expected;
};

TEST_F(SettingsTest, ValuesOutOfRangeLoadWithinRange) {
    // Bad input is handled in two ways. A choice such as Mode, AGCType or ZoomFac, and also
    // CorrFactor, falls back to its default, while a quantity such as Volume or TunedFrequency
    // moves to the nearest limit; text that is no number gives the default. Fractions are cut, not
    // rounded: Volume 30.9 loads as 30. IFGain is first reduced to one byte: 300 - 256 = 44 is
    // kept, while -1 becomes 255 and is limited to 59.
    const BadValueCase cases[] = {
        {"Ctrl", "Mode=0", TKey::Mode, 5},
        {"Ctrl", "Mode=7", TKey::Mode, 5},
        {"Ctrl", "Mode=-1", TKey::Mode, 5},
        {"Ctrl", "Mode=USB", TKey::Mode, 5},
        {"Ctrl", "Mode=3", TKey::Mode, 3},
        {"Ctrl", "AGCType=0", TKey::AGCType, 3},
        {"Ctrl", "AGCType=4", TKey::AGCType, 3},
        {"Ctrl", "AGCType=2", TKey::AGCType, 2},
        {"Display", "ZoomFac=3", TKey::ZoomFac, 1},
        {"Display", "ZoomFac=0", TKey::ZoomFac, 1},
        {"Display", "ZoomFac=32", TKey::ZoomFac, 1},
        {"Display", "ZoomFac=16", TKey::ZoomFac, 16},
        {"DONGLE", "CorrFactor=0", TKey::CorrFactor, 1.0},
        {"DONGLE", "CorrFactor=-1", TKey::CorrFactor, 1.0},
        {"DONGLE", "CorrFactor=nan", TKey::CorrFactor, 1.0},
        {"DONGLE", "CorrFactor=inf", TKey::CorrFactor, 1.0},
        {"DONGLE", "CorrFactor=1e300", TKey::CorrFactor, 1.0},
        {"DONGLE", "CorrFactor=1e-300", TKey::CorrFactor, 1.0},
        {"DONGLE", "CorrFactor=0.9", TKey::CorrFactor, 1.0},
        {"DONGLE", "CorrFactor=0.95", TKey::CorrFactor, 0.95},
        {"Ctrl", "TunedFrequency=-5", TKey::TunedFrequency, 50000},
        {"Ctrl", "TunedFrequency=1e12", TKey::TunedFrequency, 2100000000},
        {"Ctrl", "TunedFrequency=7100000.7", TKey::TunedFrequency, 7100000},
        {"Ctrl", "TunedFrequency=abc", TKey::TunedFrequency, 145950000},
        {"DONGLE", "PLLfreq=-1", TKey::PLLfreq, 0},
        {"DONGLE", "PLLfreq=2147483647", TKey::PLLfreq, 2100096000},
        {"DONGLE", "IFGain=300", TKey::IFGain, 44},
        {"DONGLE", "IFGain=100", TKey::IFGain, 59},
        {"DONGLE", "IFGain=-1", TKey::IFGain, 59},
        {"DONGLE", "LNAGain=5", TKey::LNAGain, 1},
        {"DONGLE", "MixerGain=-3", TKey::MixerGain, 1},
        {"Ctrl", "WheelDir=2", TKey::WheelDir, 0},
        {"Ctrl", "WheelDir=1", TKey::WheelDir, 1},
        {"Ctrl", "WheelStep=-7", TKey::WheelStep, -7},
        {"Ctrl", "Volume=250.7", TKey::Volume, 100},
        {"Ctrl", "Volume=-3", TKey::Volume, 0},
        {"Ctrl", "Volume=30.9", TKey::Volume, 30},
        {"Ctrl", "Threshold=-50", TKey::Threshold, 0},
        {"Ctrl", "DenoiserLevel=5000", TKey::DenoiserLevel, 1000},
        {"Ctrl", "NoiseBlankerLevel=101", TKey::NoiseBlankerLevel, 100},
        {"SDR", "CWPitch=5000", TKey::CWPitch, 1000},
        {"SDR", "CWPitch=0", TKey::CWPitch, 200},
        {"SDR", "Skew=1", TKey::Skew, 0.1212},
        {"SDR", "Qmult=0", TKey::Qmult, 0.899},
        {"Display", "WF1Speed=200", TKey::WF1Speed, 100},
        {"Display", "WF1Speed=-1", TKey::WF1Speed, 0},
        {"Display", "AMLeft=-5", TKey::AMLeft, 0},
        {"Display", "WFMRight=50000", TKey::WFMRight, 12000},
        {"Display", "Gain=2", TKey::Gain, 1.0},
        {"Display", "Contrast=-1", TKey::Contrast, 0.0},
        {"Display", "ScaleStart=-2000000000", TKey::ScaleStart, -96000},
        {"Display", "AvgSpecOffsIdx=7", TKey::AvgSpecOffsIdx, 6},
        {"Display", "AvgSpecOffsIdx=-1", TKey::AvgSpecOffsIdx, 6},
        {"Display", "AvgSpecOffsIdx=0", TKey::AvgSpecOffsIdx, 0},
        {"AdvForm", "SQLevel=1001", TKey::SQLevel, 1000},
        {"AdvForm", "Qfactor=-1", TKey::Qfactor, 0},
        {"Display", "AutoDC=7", TKey::AutoDC, 1},
        {"Display", "AutoDC=yes", TKey::AutoDC, 1},
    };
    for (const BadValueCase& c : cases) {
        // Each case replaces the whole file with a single key, so no other line can influence the
        // result.
        writeFile(folder + "Trevix+.ini", std::string("[") + c.section + "]\n" + c.line + "\n");
        TSettingsStore store = makeStore();
        store.LoadSettings(MainSettingsName, MainTop);
        EXPECT_DOUBLE_EQ(numeric(store.Values, c.key), c.expected) << c.line;
    }
}

TEST_F(SettingsTest, GarbageFileLoadsAsTheDefaults) {
    std::string garbage = "\x00\xff[\x01]=\n[Ctrl\nMode\n==\n[]\n=5\n";
    // Adds 65536 zero bytes. With the parts below, the file stays well under 1 MiB, so it is
    // really parsed and not refused for its size.
    garbage += std::string(1 << 16, '\0');
    // A number far too long for an integer must end as the default zoom, neither wrapped round nor
    // cut short.
    garbage += "\n[Display]\nZoomFac=" + std::string(100000, '9') + "\n";
    // 37 is odd, so i * 37 modulo 256 runs through all 256 byte values exactly once.
    for (int i = 0; i < 256; ++i) garbage += char(i * 37);
    writeFile(folder + "Trevix+.ini", garbage);
    TSettingsStore store = makeStore();
    store.LoadSettings(MainSettingsName, MainTop);
    EXPECT_EQ(store.Values, StoreDefaults(folder));
}

TEST_F(SettingsTest, ResetDeletesTheMainFileAndLoadsTheDefaults) {
    TSettingsStore store = makeStore();
    store.Values = everyKeyChanged();
    ASSERT_TRUE(store.SaveSettings(MainSettingsName));
    ASSERT_TRUE(store.SaveSettings("keep.ini"));
    // Loads a named file first, so the reset also has to bring the remembered name back to the
    // main file's.
    store.LoadSettings(folder + "Trevix+_keep.ini", MainTop);
    // Gives the dongle a correction that only a record applied as Main can replace.
    fcd.CorrFactor = 1.0000201;

    EXPECT_TRUE(store.ResetSettings(MainTop));
    applyAll(store.Values, TSettingsFileKind::Main);
    EXPECT_FALSE(fs::exists(store.MainFileName()));
    // Only the main file is deleted; settings saved under a name survive a reset.
    EXPECT_TRUE(fs::exists(folder + "Trevix+_keep.ini"));
    EXPECT_EQ(store.Values, defaultsKeepingThePassbandSlider(store.Values, folder));
    EXPECT_EQ(fcd.CorrFactor, 1.0);
    EXPECT_EQ(store.LastLoadName(), "*");
}

TEST_F(SettingsTest, ResetThatCannotDeleteStillGivesTheDefaults) {
    TSettingsStore store = makeStore();
    store.Values = everyKeyChanged();
    ASSERT_TRUE(store.SaveSettings(MainSettingsName));
    ::chmod(root.c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    // Not confined to a block this time: the delete has to fail inside ResetSettings, and the
    // checks after it only read the record.
    AsUnprivilegedUser user;
    if (!user.ok()) GTEST_SKIP() << "cannot leave root";
    // The result tells whether the file was deleted, not whether the defaults are in place. The
    // changed main file is still on disk here, so the defaults below show that a reset does not
    // load it again.
    EXPECT_FALSE(store.ResetSettings(MainTop));
    EXPECT_EQ(store.Values, defaultsKeepingThePassbandSlider(store.Values, folder));
    EXPECT_EQ(store.Values.CorrFactor, 1.0);
}

TEST(SettingsDerived, ValuesTheLoadDerives) {
    // 0.4 * 2.5 = 1, the slider position at which the exponent has no effect.
    EXPECT_DOUBLE_EQ(ContrastExponentFromSlider(0.4), 1.0);
    EXPECT_EQ(AvgSpecOffsetFromIndex(6), 20);
    EXPECT_EQ(AvgSpecOffsetFromIndex(3), 5);
    // An index outside the table gives the same offset as index 6, the default.
    EXPECT_EQ(AvgSpecOffsetFromIndex(99), 20);
    EXPECT_EQ(LoadedCorrFactorText(1.0), "1.0000000");
    // The text shows the reciprocal of the factor: 9951800 / 9952000 = 0.9999799. The ppm text
    // follows from the same ratio, -200 / 9952000 = -20.10 millionths, so a factor above 1 is
    // shown with a minus sign.
    EXPECT_EQ(LoadedCorrFactorText(9952000.0 / 9951800.0), "0.9999799");
    EXPECT_EQ(LoadedPpmText(9952000.0 / 9951800.0), "-20.10 ppm");
}

}  // namespace
