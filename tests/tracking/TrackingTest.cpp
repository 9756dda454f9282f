// The Orbitron and WxTrack links on scripted backends: a registry in memory, a DDE server that
// answers once its tracker has been started, a launcher that records, and Orbitron's
// configuration files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UnprivilegedUser.h"
#include "tests/tracking/FakeTuning.h"
#include "tracking/Tracking.h"

using namespace tracking;

namespace {

// Binary, so that comparisons are byte for byte. A file that cannot be opened gives an empty text
// and no error, so a caller that may have deleted the file has to check for it first.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content, or creates the file if it is gone. The stream is a temporary that
// closes at the end of the statement, so the text is written out before the next step reads the
// file.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Both values differ from what a start writes (TrevixPlus and 1), so a write and its undoing can
// each be seen in the file.
const std::string SetupText = "[System]\nDDEdriver=Other\n[Extra]\nAutostartDrv=0\n";
// An entry that a start does not write; it has to survive the start unchanged.
const std::string RadioText = "[Radio]\n7530_dn=145.9775\n";

// Builds a well-formed update around the values a test cares about. The text ends in a space, so
// the mode counts as a field and the four fields before it are complete.
std::string OrbitronUpdate(int64_t downlink, const std::string& name = "FUNCUBE-1 (AO73)",
                           const std::string& elevation = "21.7") {
    return "SN\"" + name + "\" AZ123.4 EL" + elevation + " DN" + std::to_string(downlink) +
           " UP435150000 MDUSB ";
}

// The parser skips the first field and the text after the last space, so the given fields need a
// filler on both sides to be read at all.
std::string WxTrackUpdate(const std::string& fields) { return "WX " + fields + " end"; }

// Runs the real links against the scripted backends. The members are public because the tables of
// cases hold functions that change the fixture through a reference. The backends are declared
// before the links, so they are built first and outlive them.
class TrackingTest : public ::testing::Test {
  public:
    // The outer folder has to exist before the inner one. A fatal failure in here keeps the test
    // body from running. The links were built while the registry was still empty, so a start
    // succeeds only because the registry is looked up at the press.
    void SetUp() override {
        ASSERT_EQ(::mkdir((folder / "Orbitron").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((folder / "Orbitron/Config").c_str(), 0700), 0);
        WriteFile(SetupFile(), SetupText);
        WriteFile(RadioFile(), RadioText);
        registry.SetString(OrbitronKey, "Path", folder / "Orbitron/");
        registry.SetString(WxTrackAppPathsKey, "WxTrack", "/opt/wxtrack/wxtrack");
        // Without this key WxTrack counts as not installed, even when its program path is known.
        registry.AddKey(WxTrackSettingsKey);
        // The programs the launcher is able to start; a test empties the list to make a start
        // fail.
        launcher.Programs = {folder / "Orbitron/orbitron", "/opt/wxtrack/wxtrack"};
        // Ties the two fakes together: starting a program is what makes the DDE server begin to
        // answer.
        launcher.OnStart = [this] { dde.Launched(); };
        dde.Serve("Orbitron", "Tracking", {"TrackingDataEx"}, true);
        dde.Serve("WxTrack", "Tracking", {"Tracking"}, true);
        // Keeps caption, error mark and text in one string, so a test compares the boxes, their
        // kind and their order in one step.
        links.View.MessageBox = [this](const std::string& text, const std::string& caption,
                                       bool error) {
            boxes.push_back(caption + (error ? " (error): " : ": ") + text);
        };
    }
    std::string SetupFile() const { return folder / "Orbitron/Config/Setup.cfg"; }
    std::string RadioFile() const { return folder / "Orbitron/Config/Radio.his"; }

    testsupport::TempFolder folder{"trevix-tracking"};
    TScriptedRegistry registry;
    TScriptedDdeServer dde;
    TScriptedLauncher launcher;
    // The frequency in hertz at the moment of a press. Expected values derive from it: "145.9" in
    // Radio.his, and the base of the first Doppler step.
    FakeTuning tuning{145900000.0};
    // The name goes into Setup.cfg as the DDE driver and again as the key in [Drivers], whose
    // value is the path given after it.
    TTracking links{{registry, dde, launcher, tuning, "TrevixPlus", "/usr/bin/trevixplus"}};
    std::vector<std::string> boxes;
};

}  // namespace

// --- Orbitron ---

TEST_F(TrackingTest, OrbitronStartWritesBothFilesStartsOrbitronAndShowsThePanel) {
    links.BOrbitronClick();
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(links.Panel().Visible);
    EXPECT_TRUE(links.OrbitronTracking());
    EXPECT_EQ(links.Panel().OrbitronColour, TrackingColour);
    ASSERT_EQ(launcher.Starts.size(), 1u);
    EXPECT_EQ(launcher.Starts[0].Program, folder / "Orbitron/orbitron");
    EXPECT_TRUE(launcher.Starts[0].Arguments.empty());
    EXPECT_EQ(links.OrbitronProcess(), launcher.Starts[0].Id);

    // Read back from the disk, so this checks what Orbitron would find there and not what the link
    // holds in memory.
    const TIniFile setup(SetupFile());
    EXPECT_EQ(setup.ReadString("System", "DDEdriver", ""), "TrevixPlus");
    EXPECT_EQ(setup.ReadInteger("Extra", "AutostartDrv", -1), 1);
    EXPECT_EQ(setup.ReadInteger("General", "ExitConfirmation", -1), 0);
    EXPECT_EQ(setup.ReadString("Drivers", "TrevixPlus", ""), "/usr/bin/trevixplus");
    EXPECT_EQ(setup.ReadString("Satellites", "TLEfiles", ""), "Tle\\amateur.txt");
    const TIniFile radio(RadioFile());
    EXPECT_EQ(radio.ReadString("Radio", "39444_um", ""), "LSB");
    EXPECT_EQ(radio.ReadString("Radio", "39444_dm", ""), "USB");
    EXPECT_EQ(radio.ReadString("Radio", "39444_up", ""), "432.700000");
    // Unlike the uplink text above, this value follows the tuned frequency: 145900000 Hz is
    // written as 145.9.
    EXPECT_EQ(radio.ReadString("Radio", "39444_dn", ""), "145.9");
    EXPECT_EQ(radio.ReadString("Radio", "7530_dn", ""), "145.9775");  // the rest is kept
}

// Trailing zeros are dropped, and the point with them when no decimals are left: 150000 Hz gives
// 0.15 and 2100000000 Hz gives 2100. All six decimals stay when the last one counts, as in
// 145.935123.
TEST_F(TrackingTest, MegahertzTextIsTheShortestDecimal) {
    EXPECT_EQ(MegahertzText(145935000), "145.935");
    EXPECT_EQ(MegahertzText(145935123), "145.935123");
    EXPECT_EQ(MegahertzText(150000), "0.15");
    EXPECT_EQ(MegahertzText(2100000000), "2100");
}

TEST_F(TrackingTest, OrbitronUpdatesMoveTheTunedFrequencyByTheDopplerChange) {
    links.BOrbitronClick();
    // The first update moves by the difference from the tuned frequency at the press.
    dde.Publish("Orbitron", "TrackingDataEx", OrbitronUpdate(145935000));
    // The link adds a difference and does not set the downlink itself: 145935000 - 145900000 =
    // 35000, and 145900000 + 35000 = 145935000.
    EXPECT_DOUBLE_EQ(tuning.Tuned, 145935000.0);
    EXPECT_EQ(links.Panel().SatName, "FUNCUBE-1 (AO73)");
    EXPECT_EQ(links.Panel().Azimuth, "123.4");
    EXPECT_EQ(links.Panel().Elevation, "21.7");
    // The same downlink does not move it, and a manual retune between updates is kept.
    dde.Publish("Orbitron", "TrackingDataEx", OrbitronUpdate(145935000));
    EXPECT_DOUBLE_EQ(tuning.Tuned, 145935000.0);
    // The offset has to outlive the next update: 145935250 with a step of 145934000 - 145935000 =
    // -1000 gives 145934250.
    tuning.Tuned += 250.0;
    dde.Publish("Orbitron", "TrackingDataEx", OrbitronUpdate(145934000));
    EXPECT_DOUBLE_EQ(tuning.Tuned, 145934250.0);
    EXPECT_EQ(links.OrbitronDoppler().DopplerStep(), -1000);
    // A leading space changes nothing, not even the panel, and is not counted.
    const auto retunes = tuning.Retunes.size();
    dde.Publish("Orbitron", "TrackingDataEx", " " + OrbitronUpdate(140000000, "Other"));
    EXPECT_EQ(tuning.Retunes.size(), retunes);
    EXPECT_EQ(links.Panel().SatName, "FUNCUBE-1 (AO73)");
    // The parser reports a leading space as a fault, but the link passes over it in silence, apart
    // from the faults it counts.
    EXPECT_EQ(links.Panel().BadUpdates, 0);
}

TEST_F(TrackingTest, BadOrbitronUpdatesAreDroppedAndCountedWithoutABox) {
    links.BOrbitronClick();
    dde.Publish("Orbitron", "TrackingDataEx", OrbitronUpdate(145935000));
    // The state after one good update; every text in the list below has to leave it as it is.
    const double tuned = tuning.Tuned;
    const std::vector<std::string> bad = {
        "SN\"X\" AZ1 EL2 DN0x8B2E0B0 UP0 x",             // hexadecimal
        "SN\"X\" AZ1 EL2 DN145935000.5 UP0 x",           // fraction
        "SN\"X",                                         // no closing quote
        "SN",                                            // short
        "SN\"X\" AZ1 EL2 DN145935000 UP0",               // too few fields
        "SN\"X\" AZ1 EL2 DN2100000001 UP0 x",            // downlink out of range
        "SN\"X\" AZ1 EL2 DN99999999999999999999 UP0 x",  // would overflow 32 and 64 bits
        // In range as a downlink, but the step would carry the tuned frequency below 150 kHz.
        OrbitronUpdate(50000),
    };
    // The order matters for the status text, which names the reason of the last refusal. The final
    // entry passes the parser and is refused by the link: 50000 - 145935000 = -145885000 would
    // bring the tuned frequency to 50000 Hz.
    for (const auto& text : bad) dde.Publish("Orbitron", "TrackingDataEx", text);
    EXPECT_DOUBLE_EQ(tuning.Tuned, tuned);
    EXPECT_EQ(links.Panel().SatName, "FUNCUBE-1 (AO73)");
    EXPECT_EQ(links.Panel().BadUpdates, static_cast<int>(bad.size()));
    EXPECT_EQ(links.Panel().StatusText(),
              "8 bad updates dropped (last: tuned frequency out of range)");
    EXPECT_TRUE(boxes.empty());
    // A refused update leaves the Doppler state alone: the next good one steps from the last.
    dde.Publish("Orbitron", "TrackingDataEx", OrbitronUpdate(145936000));
    // Had the refused 50000 been stored as the last downlink, the step would be 145886000 and not
    // 1000.
    EXPECT_DOUBLE_EQ(tuning.Tuned, tuned + 1000.0);
}

// Whatever the cause, a failed start has to leave no panel, no tracking, no running process and no
// changed file, and to show exactly one box. The rows share one fixture, so the loop repairs what
// the row before it broke.
TEST_F(TrackingTest, OrbitronFailuresShowTheirMessages) {
    struct Case {
        const char* Name;
        // Breaks one thing in a setup that would otherwise start.
        std::function<void(TrackingTest&)> Arrange;
        std::vector<std::string> Boxes;
    };
    const std::string notInstalled =
        "Trevix+: Orbitron seems to not be installed on this computer...";
    // A missing Setup.cfg counts as Orbitron not being installed, while a missing Radio.his has a
    // message of its own. A program that cannot be started and a server that does not answer give
    // the same message.
    const Case cases[] = {
        {"no registry key", [](TrackingTest& t) { t.registry = {}; }, {notInstalled}},
        {"no Setup.cfg", [](TrackingTest& t) { ::unlink(t.SetupFile().c_str()); }, {notInstalled}},
        {"no Radio.his",
         [](TrackingTest& t) { ::unlink(t.RadioFile().c_str()); },
         {"Trevix+ (error): Unable to set Orbitron parameters. File \"Radio.his\" missing..."}},
        {"no conversation",
         [](TrackingTest& t) { t.dde.StopServing(); },
         {"Trevix+: Unable to start conversation with Orbitron..."}},
        {"Orbitron not executable",
         [](TrackingTest& t) { t.launcher.Programs.clear(); },
         {"Trevix+: Unable to start conversation with Orbitron..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        boxes.clear();
        // Takes back the launch of an earlier row, so that the server does not answer before this
        // row has started anything.
        dde.Ended();
        WriteFile(SetupFile(), SetupText);
        WriteFile(RadioFile(), RadioText);
        // The first row empties the whole registry; without this the rows after it would fail for
        // its reason and not for their own.
        registry.SetString(OrbitronKey, "Path", folder / "Orbitron/");
        c.Arrange(*this);
        links.BOrbitronClick();
        EXPECT_EQ(boxes, c.Boxes);
        EXPECT_FALSE(links.Panel().Visible);
        EXPECT_FALSE(links.OrbitronTracking());
        EXPECT_EQ(links.OrbitronProcess(), 0);
        EXPECT_TRUE(launcher.RunningProcesses.empty());
        // Nothing stays written after a failed start.
        if (::access(SetupFile().c_str(), F_OK) == 0) {
            EXPECT_EQ(ReadFile(SetupFile()), SetupText);
        }
        if (::access(RadioFile().c_str(), F_OK) == 0) {
            EXPECT_EQ(ReadFile(RadioFile()), RadioText);
        }
        // Undoes the rows that stop the server or empty the launcher's list. Those rows come last,
        // but a row added after them depends on this.
        dde.Serve("Orbitron", "Tracking", {"TrackingDataEx"}, true);
        launcher.Programs = {folder / "Orbitron/orbitron"};
    }
}

// The failure comes late here: the launch succeeds and the conversation does not, so the process
// has to be ended as well as the files put back.
TEST_F(TrackingTest, ConversationFailureUndoesTheFilesAndEndsTheStartedOrbitron) {
    // Orbitron starts, but never answers.
    dde.Serve("Orbitron", "Tracking", {}, true);
    links.BOrbitronClick();
    ASSERT_EQ(launcher.Starts.size(), 1u);
    // The whole list is compared: the process started by this press is ended once, and no other
    // is.
    EXPECT_EQ(launcher.Ends, std::vector<TProcessId>{launcher.Starts[0].Id});
    EXPECT_TRUE(launcher.RunningProcesses.empty());
    EXPECT_EQ(ReadFile(SetupFile()), SetupText);
    EXPECT_EQ(ReadFile(RadioFile()), RadioText);
    EXPECT_EQ(boxes,
              std::vector<std::string>{"Trevix+: Unable to start conversation with Orbitron..."});
}

TEST_F(TrackingTest, BothFilesAreCheckedBeforeEitherIsWrittenAndAFailedSecondWriteIsUndone) {
    // Radio.his that may not be written: Setup.cfg, which may, is left as it was.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    // The folders were made with 0700, which would shut the other user out before he reached the
    // files. With them opened and Setup.cfg writable, the mode of Radio.his is the one obstacle
    // left.
    ASSERT_EQ(::chmod((folder / "Orbitron").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((folder / "Orbitron/Config").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(SetupFile().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(RadioFile().c_str(), 0444), 0);
    // Root may write in spite of file modes, so the press has to run as another user. The modes
    // are set before the change, as that user could not change files he does not own.
    testsupport::AsUnprivilegedUser user;
    if (!user.ok()) GTEST_SKIP() << "cannot leave root";
    links.BOrbitronClick();
    EXPECT_EQ(ReadFile(SetupFile()), SetupText);
    // The failed write reports its own box first, and the start then ends with the general one. No
    // program may have been started by then.
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Trevix+ problem (error): Unable to set Orbitron parameters. Check the "
                         "permissions",
                         "Trevix+: Orbitron seems to not be installed on this computer..."}));
    EXPECT_TRUE(launcher.Starts.empty());
}

TEST_F(TrackingTest, ASecondWriteThatFailsPutsTheFirstFileBack) {
    // A disk that fills up: Setup.cfg (small) is written, Radio.his (large) is not.
    std::string radio = RadioText;
    // Each line has 18 bytes, so the file grows to 25 + 200 * 18 = 3625 bytes, well over the limit
    // of 1500, while Setup.cfg with its 48 bytes and the few entries added stays under it.
    for (int i = 0; i < 200; ++i) radio += std::to_string(10000 + i) + "_dn=145.9775\n";
    WriteFile(RadioFile(), radio);
    {
        // Lives in a block of its own, so the limit is there for the press and not for the
        // comparisons after it.
        testsupport::FileSizeLimit disk(1500);
        ASSERT_TRUE(disk.ok());
        links.BOrbitronClick();
    }
    EXPECT_EQ(ReadFile(SetupFile()), SetupText);
    // The write that failed must not have cut the old file short either.
    EXPECT_EQ(ReadFile(RadioFile()), radio);
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "Trevix+ problem (error): Unable to set Orbitron parameters. Check the "
                         "permissions",
                         "Trevix+: Orbitron seems to not be installed on this computer..."}));
    EXPECT_TRUE(launcher.Starts.empty());
    EXPECT_FALSE(links.Panel().Visible);
}

// Calls the writing step directly, without the links, because the result code and the backup
// cannot be seen from a press.
TEST_F(TrackingTest, AConfigurationFileThatIsNotAFileIsRefusedBeforeAnythingIsWritten) {
    TOrbitron orbitron(registry);
    // Read while both files are still in place, so the refusal below comes from the writing step
    // and not from the search for Orbitron.
    ASSERT_TRUE(orbitron.Found);
    TOrbitronConfigBackup backup;
    ::unlink(RadioFile().c_str());
    ASSERT_EQ(::mkdir(RadioFile().c_str(), 0700), 0);  // present, but a folder
    EXPECT_EQ(WriteOrbitronConfig(orbitron, 145935000, "TrevixPlus", "/x", backup),
              TOrbitronConfigResult::NotWritable);
    EXPECT_EQ(ReadFile(SetupFile()), SetupText);
    // Nothing was written, so there must be no backup that a later undo could put back.
    EXPECT_FALSE(backup.Saved);
}

TEST_F(TrackingTest, CloseEndsOnlyTheProcessThisProgramStartedAndResetsAutostart) {
    // Goes into the running set without a start by the links, so they have no reason to know this
    // number.
    launcher.RunningProcesses.insert(42);  // an Orbitron the user started himself
    links.BOrbitronClick();
    const TProcessId ours = links.OrbitronProcess();
    // Zero stands for no process; with it the check of the ended processes below would mean
    // nothing.
    ASSERT_NE(ours, 0);
    links.BTrackCloseClick();
    EXPECT_EQ(launcher.Ends, std::vector<TProcessId>{ours});
    EXPECT_TRUE(launcher.RunningProcesses.count(42));
    EXPECT_FALSE(links.Panel().Visible);
    EXPECT_EQ(links.Panel().OrbitronColour, IdleColour);
    EXPECT_EQ(dde.OpenConversations(), 0);
    // The start had set this to 1. Closing resets just the autostart, so Orbitron does not load
    // the driver by itself when the user opens it later.
    EXPECT_EQ(TIniFile(SetupFile()).ReadInteger("Extra", "AutostartDrv", -1), 0);
    // No event reaches the link after the close.
    const auto retunes = tuning.Retunes.size();
    EXPECT_EQ(dde.Publish("Orbitron", "TrackingDataEx", OrbitronUpdate(146000000)), 0);
    EXPECT_EQ(tuning.Retunes.size(), retunes);
}

// While either link tracks, both buttons are without effect: three presses give one start, and
// WxTrack stays idle.
TEST_F(TrackingTest, ASecondPressWhileTrackingDoesNothing) {
    links.BOrbitronClick();
    links.BOrbitronClick();
    links.BWxTrackClick();
    EXPECT_EQ(launcher.Starts.size(), 1u);
    EXPECT_TRUE(links.OrbitronTracking());
    EXPECT_FALSE(links.WxTrackTracking());
}

// Without the reset, the first update of the second pass would step from the old downlink:
// 435001000 - 145935000 = 289066000, which would carry the tuned frequency to 724066000.
TEST_F(TrackingTest, EachStartResetsItsOwnDopplerState) {
    links.BOrbitronClick();
    dde.Publish("Orbitron", "TrackingDataEx", OrbitronUpdate(145935000));
    links.BTrackCloseClick();
    tuning.Tuned = 435000000.0;  // the user tunes elsewhere between two passes
    links.BOrbitronClick();
    // The press stores the tuned frequency as the last downlink, so the update below makes a step
    // of just 1000.
    EXPECT_EQ(links.OrbitronDoppler().LastDownlink(), 435000000);
    dde.Publish("Orbitron", "TrackingDataEx", OrbitronUpdate(435001000));
    EXPECT_DOUBLE_EQ(tuning.Tuned, 435001000.0);
    // WxTrack never saw Orbitron's downlinks.
    EXPECT_EQ(links.WxTrackDoppler().LastDownlink(), 0);
}

TEST_F(TrackingTest, OnLinuxWithoutDdeTheConversationMessageShowsAndNothingIsStarted) {
    TNoDdeClient none;
    TTracking linux({registry, none, launcher, tuning, "TrevixPlus", "/usr/bin/trevixplus"});
    // A second set of links with its own view; sharing the recorder puts its boxes into the same
    // list.
    linux.View.MessageBox = links.View.MessageBox;
    linux.BOrbitronClick();
    // The first press failed and so left no link tracking, which is why the second one is not
    // ignored and shows its own message.
    linux.BWxTrackClick();
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"Trevix+: Unable to start conversation with Orbitron...",
                                        "Trevix+: Unable to start conversation with WxTrack..."}));
    EXPECT_TRUE(launcher.Starts.empty());
    EXPECT_EQ(ReadFile(SetupFile()), SetupText);
}

// --- WxTrack ---

TEST_F(TrackingTest, WxTrackStartWritesItsSettingsAndShowsThePanel) {
    links.BWxTrackClick();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(links.Panel().Visible);
    EXPECT_EQ(links.Panel().WxTrackColour, TrackingColour);
    // Until the first update arrives the panel shows the texts for no satellite, not empty labels.
    EXPECT_EQ(links.Panel().SatName, NoDopplerText);
    EXPECT_EQ(links.Panel().Elevation, BelowHorizonText);
    EXPECT_EQ(registry.Value(WxTrackSettingsKey, "TrackerType"), "13");
    EXPECT_EQ(registry.Value(WxTrackSettingsKey, "TrackerWakeupMinutes"), "0");
    EXPECT_EQ(registry.Value(WxTrackSettingsKey, "PrimarySatCatNumber"), "39444");
    EXPECT_EQ(registry.Value(WxTrackSettingsKey, "PrimarySatellite"), "FUNCUBE-1 (AO73)");
    // A fixed text, unlike Orbitron's entry: the tuned frequency is 145900000 Hz here, and the
    // value is still 145.850.
    EXPECT_EQ(registry.Value(WxTrackSettingsKey, "RadioDownlinkMHz"), "145.850");
    EXPECT_EQ(registry.Value(WxTrackSettingsKey, "RadioUplinkMHz"), "435.700");
    ASSERT_EQ(launcher.Starts.size(), 1u);
    EXPECT_EQ(launcher.Starts[0].Program, "/opt/wxtrack/wxtrack");
}

TEST_F(TrackingTest, WxTrackNotInstalled) {
    struct Case {
        const char* Name;
        std::function<void(TScriptedRegistry&)> Arrange;
    };
    // Each row starts from an empty registry, so none needs repair afterwards. The second shows
    // that a known program path is not enough without the settings key.
    const Case cases[] = {
        {"no App Paths", [](TScriptedRegistry& r) { r = {}; }},
        {"no settings key",
         [](TScriptedRegistry& r) {
             r = {};
             r.SetString(WxTrackAppPathsKey, "WxTrack", "/opt/wxtrack/wxtrack");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        boxes.clear();
        c.Arrange(registry);
        links.BWxTrackClick();
        EXPECT_EQ(boxes, std::vector<std::string>{
                             "Trevix+: WxTrack seems to not be installed on this computer..."});
        EXPECT_FALSE(links.Panel().Visible);
        // A refused start must not create the key either, or the next press would take WxTrack for
        // installed.
        EXPECT_FALSE(registry.HasValue(WxTrackSettingsKey, "TrackerType"));
    }
}

TEST_F(TrackingTest, WxTrackUpdatesFollowThePassUntilBelowTheHorizon) {
    links.BWxTrackClick();
    struct Step {
        const char* Name;
        std::string Fields;
        double Tuned;
        const char* SatName;
        const char* Elevation;
    };
    // The rows form one pass and build on each other, so their order matters. After the horizon,
    // 145932000 is neither tuned nor stored: the next update still steps from 145933000, and
    // 145931000 - 145933000 = -2000 ends at 145931000. Had it been stored, the step would be -1000
    // and the result 145932000. In the last row EL9 and the downlink stand behind SNNO and are
    // read, yet nothing is tuned.
    const Step steps[] = {
        {"first update", "SNAO-73 AZ123 EL21 DN145935000 UP435150000", 145935000.0, "AO-73", "21"},
        {"same downlink", "SNAO-73 AZ124 EL22 DN145935000", 145935000.0, "AO-73", "22"},
        {"step down", "SNAO-73 AZ125 EL23 DN145934000", 145934000.0, "AO-73", "23"},
        {"no DN: no tuning", "SNAO-73 AZ126 EL24", 145934000.0, "AO-73", "24"},
        // Elevation 0 still moves, then the panel shows below the horizon.
        {"elevation 0", "SNAO-73 AZ127 EL0 DN145933000", 145933000.0, NoDopplerText,
         BelowHorizonText},
        // A following update without EL leaves the tuned frequency alone.
        {"after the horizon", "SNAO-73 AZ128 DN145932000", 145933000.0, "AO-73", BelowHorizonText},
        {"back above", "SNAO-73 EL5 DN145931000", 145931000.0, "AO-73", "5"},
        {"no satellite", "SNNO AZ1 EL9 DN145000000", 145931000.0, NoDopplerText, BelowHorizonText},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Name);
        dde.Publish("WxTrack", "Tracking", WxTrackUpdate(s.Fields));
        EXPECT_DOUBLE_EQ(tuning.Tuned, s.Tuned);
        EXPECT_EQ(links.Panel().SatName, s.SatName);
        EXPECT_EQ(links.Panel().Elevation, s.Elevation);
    }
    // The last step named no satellite, which clears the azimuth that the earlier steps had shown.
    EXPECT_EQ(links.Panel().Azimuth, "");
    EXPECT_EQ(links.Panel().BadUpdates, 0);
}

TEST_F(TrackingTest, BadWxTrackUpdatesChangeNothingAndAreCounted) {
    links.BWxTrackClick();
    dde.Publish("WxTrack", "Tracking", WxTrackUpdate("SNAO-73 AZ1 EL21 DN145935000"));
    // Every row carries the name Bad, so a single field applied before the refusal would show on
    // the panel. The last row is well formed and is refused for its step: 50000 - 145935000 =
    // -145885000 leads to 50000 Hz.
    const std::vector<std::string> bad = {
        "SNBad AZ2 EL22 DN0x8B2E0B0",    // hexadecimal: not even the name is shown
        "SNBad AZ2 EL22.5 DN145936000",  // elevation with a fraction
        "SNBad AZ2 EL22 DN145936000.0",  // fraction
        "SNBad AZ2 EL22 DN49999",        // downlink out of range
        "SNBad AZ2 EL22 D",              // short field
        "SNBad AZ2 EL22 DN50000",        // the step would leave the tuned range
    };
    for (const auto& fields : bad) dde.Publish("WxTrack", "Tracking", WxTrackUpdate(fields));
    EXPECT_DOUBLE_EQ(tuning.Tuned, 145935000.0);
    EXPECT_EQ(links.Panel().SatName, "AO-73");
    EXPECT_EQ(links.Panel().Elevation, "21");
    EXPECT_EQ(links.Panel().BadUpdates, static_cast<int>(bad.size()));
    EXPECT_TRUE(boxes.empty());
}

// The handlers are called directly, because a press on the second button is ignored while the
// first link tracks and would not get this far.
TEST_F(TrackingTest, EachLinkIgnoresItsUpdatesWhileTheOtherTracks) {
    // WxTrack tracks; an Orbitron conversation opened meanwhile (by hand) gets nothing through.
    links.BWxTrackClick();
    links.OrbitronConvOpen();
    links.OrbitronDataChange(OrbitronUpdate(146000000));
    EXPECT_DOUBLE_EQ(tuning.Tuned, 145900000.0);
    // Needed before the other half: without the close the next press would do nothing.
    links.BTrackCloseClick();

    links.BOrbitronClick();
    links.WxTrackConvOpen();
    links.WxTrackDataChange(WxTrackUpdate("SNAO-73 EL21 DN146000000"));
    EXPECT_DOUBLE_EQ(tuning.Tuned, 145900000.0);
    // Still empty, as no Orbitron update has come. The WxTrack conversation, opened by hand, must
    // not put its own starting text here.
    EXPECT_EQ(links.Panel().SatName, "");
}

// Building the object is enough to write the settings; no press is needed. With an empty registry
// it has to leave the key absent, since the key is what marks WxTrack as installed.
TEST_F(TrackingTest, WxTrackSettingsAreWrittenAtStartUpOnlyIntoAnExistingKey) {
    TWxTrack found(registry);
    EXPECT_TRUE(found.Found);
    EXPECT_EQ(registry.Value(WxTrackSettingsKey, "TrackerType"), "13");
    TScriptedRegistry empty;
    TWxTrack absent(empty);
    EXPECT_FALSE(absent.Found);
    EXPECT_FALSE(empty.KeyExists(WxTrackSettingsKey));
}
