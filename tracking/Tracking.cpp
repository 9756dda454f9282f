/*
 * Connects the receiver to an external satellite tracker, Orbitron or WxTrack, over DDE. A button
 * click reads the installation from the registry, prepares the tracker's settings, opens a
 * conversation through OpenLink and shows the panel; after that each item change is parsed,
 * checked against the tuning range, copied to the panel and handed to the link's Doppler follower.
 * Both links share one panel, and its Visible flag keeps a second start out while one is active.
 * The ConvOpen and TrackingOn flags decide whether an update is accepted. BTrackCloseClick undoes
 * a start: conversation first, then the process.
 */
#include "tracking/Tracking.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/IniFile.h"

namespace tracking {

namespace {

// Both trackers are addressed with the same topic. The service name picks the server, and the item
// is what OpenLink subscribes to with AdviseItem.
constexpr const char* Topic = "Tracking";
constexpr const char* OrbitronService = "Orbitron";
constexpr const char* OrbitronItem = "TrackingDataEx";
constexpr const char* WxTrackService = "WxTrack";
constexpr const char* WxTrackItem = "Tracking";

constexpr const char* Caption = "Trevix+";
constexpr const char* ProblemCaption = "Trevix+ problem";
constexpr const char* OrbitronNotInstalled =
    "Orbitron seems to not be installed on this computer...";
constexpr const char* OrbitronNoConversation = "Unable to start conversation with Orbitron...";
constexpr const char* OrbitronPermissions =
    "Unable to set Orbitron parameters. Check the permissions";
constexpr const char* OrbitronRadioHisMissing =
    "Unable to set Orbitron parameters. File \"Radio.his\" missing...";
constexpr const char* WxTrackNotInstalled = "WxTrack seems to not be installed on this computer...";
constexpr const char* WxTrackNoConversation = "Unable to start conversation with WxTrack...";

// A freshly started tracker gets this many further tries to answer.
constexpr int OpenRetries = 1;

// Takes the bytes unconverted, because the text is later written back as the file's content. When
// the file cannot be opened, text stays as it was.
bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Puts `text` back as the file's content: a new file in the same folder renamed over the old
// one (keeping its permissions), or, where the folder takes no new file, written in place.
bool RestoreFileText(const std::string& path, const std::string& text) {
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    // A file that has disappeared in the meantime is created again with mode 0644.
    const mode_t mode = exists ? (info.st_mode & 07777) : 0644;
    const std::string temporary = path + ".trevix-restore";
    // O_EXCL makes the open fail when the temporary name is already taken, for example by a
    // leftover file; the in-place write below is then used instead.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // write may accept only part of the data, so the loop goes on from done until all of text is
    // out. The fsync comes before the caller's rename, so that the new name does not point at
    // content that has not reached the disk.
    auto writeAll = [&](int to) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(to, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return ::fsync(to) == 0;
    };
    if (fd >= 0) {
        const bool ok = writeAll(fd);
        ::close(fd);
        // rename swaps the file in one step: a reader sees either the whole old content or the
        // whole new one. If writing or renaming fails, the temporary file is removed and the
        // in-place write is tried.
        if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
        ::unlink(temporary.c_str());
    }
    // Without O_CREAT this route only overwrites a file that exists; it never makes a new one.
    const int inPlace = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (inPlace < 0) return false;
    const bool ok = writeAll(inPlace);
    ::close(inPlace);
    return ok;
}

// Accepts either slash as an ending, so "/opt/orbitron" becomes "/opt/orbitron/" while
// "C:\Orbitron\" stays unchanged. An empty folder stays empty, since adding a slash would turn it
// into the root folder.
std::string FolderWithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

}  // namespace

// --- installation and configuration ---

TOrbitron::TOrbitron(TRegistry& registry) {
    // Found stays false when the key is absent, or when Path is absent or empty. Folder is then
    // empty too, so SetupFile and RadioFile give usable paths only when Found is true.
    if (registry.OpenKey(OrbitronKey, false)) {
        std::string path;
        if (registry.ReadString("Path", path) && !path.empty()) {
            Folder = FolderWithSeparator(path);
            Program = Folder + "orbitron";
            Found = true;
        }
        registry.CloseKey();
    }
}

// Constructing this object has a side effect: it writes the tracker settings as soon as both keys
// are found. BWxTrackClick depends on that, as it makes a new object before it opens the
// conversation.
TWxTrack::TWxTrack(TRegistry& registry) {
    if (!registry.OpenKey(WxTrackAppPathsKey, false)) return;
    std::string program;
    Found = registry.ReadString("WxTrack", program);
    Program = program;
    registry.CloseKey();
    if (!Found) return;
    if (registry.OpenKey(WxTrackSettingsKey, false)) {
        // Failed writes leave WxTrack usable with the settings it had.
        registry.WriteInteger("TrackerType", 13);
        registry.WriteInteger("TrackerWakeupMinutes", 0);
        registry.WriteString("PrimarySatCatNumber", "39444");
        registry.WriteString("PrimarySatellite", "FUNCUBE-1 (AO73)");
        registry.WriteString("RadioDownlinkMHz", "145.850");
        registry.WriteString("RadioUplinkMHz", "435.700");
        registry.CloseKey();
    } else {
        // Program keeps the path read above, so callers must test Found and not whether Program is
        // empty.
        Found = false;
    }
}

std::string MegahertzText(int64_t hz) {
    char text[48];
    // Fifteen significant digits hide the binary rounding of the multiplication, and %g drops
    // trailing zeros: 145935000 gives "145.935" and 150000 gives "0.15".
    std::snprintf(text, sizeof text, "%.15g", static_cast<double>(hz) * 1e-6);
    return text;
}

std::string RunningProgramPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink does not end the text with a null character, so the string is built from the
    // returned length.
    return std::string(path, static_cast<std::size_t>(n));
}

// Without saved texts there is nothing to undo, which counts as success. Both files are attempted
// even if the first one fails, so one failure does not keep the other from being restored.
bool TOrbitronConfigBackup::Restore() const {
    if (!Saved) return true;
    const bool setup = RestoreFileText(SetupFile, SetupText);
    const bool radio = RestoreFileText(RadioFile, RadioText);
    return setup && radio;
}

TOrbitronConfigResult WriteOrbitronConfig(const TOrbitron& orbitron, int64_t downlinkHz,
                                          const std::string& caption,
                                          const std::string& programPath,
                                          TOrbitronConfigBackup& backup) {
    // Emptied first and filled only just before Written is returned, so on every other result the
    // caller's Restore does nothing.
    backup = {};
    // Both files are checked before either is written.
    TIniFile setup(orbitron.SetupFile());
    if (setup.LoadResult() == TIniLoadResult::Missing) return TOrbitronConfigResult::SetupMissing;
    TIniFile radio(orbitron.RadioFile());
    if (radio.LoadResult() == TIniLoadResult::Missing) {
        return TOrbitronConfigResult::RadioHisMissing;
    }
    TOrbitronConfigBackup saved;
    saved.SetupFile = orbitron.SetupFile();
    saved.RadioFile = orbitron.RadioFile();
    // Everything that can be tested in advance is tested here, while both files are still
    // untouched. AT_EACCESS checks write access with the effective user id, the one that open
    // uses, where plain access would take the real one.
    if (setup.LoadResult() != TIniLoadResult::Read || radio.LoadResult() != TIniLoadResult::Read ||
        !ReadWholeFile(saved.SetupFile, saved.SetupText) ||
        !ReadWholeFile(saved.RadioFile, saved.RadioText) ||
        ::faccessat(AT_FDCWD, saved.SetupFile.c_str(), W_OK, AT_EACCESS) != 0 ||
        ::faccessat(AT_FDCWD, saved.RadioFile.c_str(), W_OK, AT_EACCESS) != 0) {
        return TOrbitronConfigResult::NotWritable;
    }
    saved.Saved = true;

    setup.BeginBatch();
    // The caption ties two entries together: DDEdriver names the driver, and the key of that same
    // name under [Drivers] gives its program. With the caption "TrevixPlus" these are
    // DDEdriver=TrevixPlus and TrevixPlus=<programPath>, so both must be written from the same
    // string.
    setup.WriteString("System", "DDEdriver", caption);
    setup.WriteInteger("Extra", "AutostartDrv", 1);
    setup.WriteInteger("General", "ExitConfirmation", 0);
    setup.WriteString("Drivers", caption, programPath);
    setup.WriteString("Satellites", "TLEfiles", "Tle\\amateur.txt");
    if (!setup.CommitBatch()) return TOrbitronConfigResult::NotWritable;

    radio.BeginBatch();
    radio.WriteString("Radio", "39444_um", "LSB");
    radio.WriteString("Radio", "39444_dm", "USB");
    radio.WriteString("Radio", "39444_up", "432.700000");
    radio.WriteString("Radio", "39444_dn", MegahertzText(downlinkHz));
    if (!radio.CommitBatch()) {
        // Setup.cfg is already committed at this point, so its saved text goes back; otherwise the
        // two files would describe different setups.
        RestoreFileText(saved.SetupFile, saved.SetupText);
        return TOrbitronConfigResult::NotWritable;
    }
    backup = std::move(saved);
    return TOrbitronConfigResult::Written;
}

// --- the panel ---

std::string TTrackPanelState::StatusText() const {
    // No refused updates gives an empty text. A count of 1 reads "1 bad update dropped (last:
    // ...)", and 3 reads "3 bad updates dropped (last: ...)".
    if (BadUpdates == 0) return {};
    std::ostringstream text;
    text << BadUpdates << (BadUpdates == 1 ? " bad update" : " bad updates")
         << " dropped (last: " << LastFault << ")";
    return text.str();
}

// --- the links ---

TTracking::TTracking(TTrackingLinks links) : links_(std::move(links)) {
    if (links_.ProgramPath.empty()) links_.ProgramPath = RunningProgramPath();
}

// Clearing View first keeps the close from calling back into a window that may be partly
// destroyed. The Process tests are there so that a started tracker does not outlive this object.
TTracking::~TTracking() {
    if (panel_.Visible || orbitron_.ObjectsCreated || wxTrack_.ObjectsCreated ||
        orbitron_.Process != 0 || wxTrack_.Process != 0) {
        View = {};
        BTrackCloseClick();
    }
}

void TTracking::Message(const std::string& text, const std::string& caption, bool error) {
    if (View.MessageBox) View.MessageBox(text, caption, error);
}

void TTracking::Changed() {
    if (View.PanelChanged) View.PanelChanged();
}

// The data handlers call this before they change any panel text or tuning, so a refused update
// leaves only its count and reason behind.
void TTracking::Refused(TUpdateFault fault) {
    ++panel_.BadUpdates;
    panel_.LastFault = FaultName(fault);
    Changed();
}

// Process is nonzero only for a tracker that OpenLink started, so one the user was already running
// is left alone. Setting it to 0 makes a second call do nothing.
void TTracking::EndProcess(TLink& link) {
    if (link.Process != 0) links_.Launcher.End(link.Process);
    link.Process = 0;
}

void TTracking::CloseLink(TLink& link) {
    if (link.Conversation) link.Conversation->Close();
    link.Conversation.reset();
}

// Gets a conversation in up to two ways: from a server that is already running, or by starting
// program and asking again. The link receives the conversation only after the subscription has
// succeeded. On any failure the conversation is closed, a process started here is ended and false
// is returned.
bool TTracking::OpenLink(TLink& link, const std::string& service, const std::string& item,
                         const std::string& program,
                         std::function<void(const std::string&)> onChange) {
    std::unique_ptr<TDdeConversation> conversation = links_.Dde.OpenConversation(service, Topic);
    if (!conversation && links_.Dde.Available() && !program.empty()) {
        TProcessId id = 0;
        std::string error;
        if (links_.Launcher.Start(program, {}, id, error)) {
            // Stored before the retry, so that the failure path below can end the process if it
            // does not answer.
            link.Process = id;
            for (int i = 0; i < OpenRetries && !conversation; ++i) {
                conversation = links_.Dde.OpenConversation(service, Topic);
            }
        }
    }
    // A conversation that refuses the item would never deliver an update, so it is treated like
    // one that did not open.
    if (conversation && !conversation->AdviseItem(item, std::move(onChange))) {
        conversation->Close();
        conversation.reset();
    }
    if (!conversation) {
        EndProcess(link);
        return false;
    }
    link.Conversation = std::move(conversation);
    return true;
}

void TTracking::BOrbitronClick() {
    if (panel_.Visible) return;
    // A tracker left from an earlier start of this link (never one the user started himself).
    EndProcess(orbitron_);
    orbitron_ = {};
    orbitronInstall_ = std::make_unique<TOrbitron>(links_.Registry);
    orbitron_.Found = orbitronInstall_->Found;

    panel_.SatName.clear();
    panel_.Azimuth.clear();
    panel_.Elevation.clear();
    panel_.BadUpdates = 0;
    panel_.LastFault.clear();
    const double tuned = links_.Tuning.TunedFreq();
    // Started here so that the Doppler state is fresh even when the start fails; OrbitronConvOpen
    // starts it again once the link is open.
    orbitron_.Doppler.Start(tuned);
    Changed();

    if (!orbitron_.Found) {
        Message(OrbitronNotInstalled, Caption, false);
        return;
    }
    TOrbitronConfigBackup backup;
    switch (WriteOrbitronConfig(*orbitronInstall_, static_cast<int64_t>(tuned), links_.Caption,
                                links_.ProgramPath, backup)) {
        case TOrbitronConfigResult::Written:
            break;
        case TOrbitronConfigResult::SetupMissing:
            Message(OrbitronNotInstalled, Caption, false);
            return;
        case TOrbitronConfigResult::RadioHisMissing:
            Message(OrbitronRadioHisMissing, Caption, true);
            return;
        case TOrbitronConfigResult::NotWritable:
            Message(OrbitronPermissions, ProblemCaption, true);
            Message(OrbitronNotInstalled, Caption, false);
            return;
    }
    orbitron_.ObjectsCreated = true;
    const bool opened =
        OpenLink(orbitron_, OrbitronService, OrbitronItem, orbitronInstall_->Program,
                 [this](const std::string& text) { OrbitronDataChange(text); });
    // TrackingOn and ConvOpen are still false while OpenLink runs, so an update delivered that
    // early is dropped by OrbitronDataChange.
    if (opened) {
        OrbitronConvOpen();
        panel_.Visible = true;
        orbitron_.TrackingOn = true;
        panel_.OrbitronColour = TrackingColour;
        Changed();
        return;
    }
    // Nothing of the failed start stays: the files get their old text back.
    backup.Restore();
    // BTrackCloseClick edits Setup.cfg only while this flag is set, so clearing it keeps a later
    // close from changing the text just restored.
    orbitron_.ObjectsCreated = false;
    orbitron_.TrackingOn = false;
    Message(OrbitronNoConversation, Caption, false);
}

// Reads the tuned frequency again, because it may have changed while the tracker was being
// started.
void TTracking::OrbitronConvOpen() {
    orbitron_.ConvOpen = true;
    orbitron_.Doppler.Start(links_.Tuning.TunedFreq());
}

void TTracking::OrbitronDataChange(const std::string& text) {
    // An update counts only between opening and closing this link, and only while the other link
    // is not tracking, so that two trackers cannot both move the frequency.
    if (!orbitron_.ConvOpen || wxTrack_.TrackingOn) return;
    TOrbitronUpdate update;
    const TUpdateFault fault = ParseOrbitronUpdate(text, update);
    // A text with a leading space is skipped silently: it is not counted as a bad update and the
    // panel keeps its values.
    if (fault == TUpdateFault::LeadingSpace) return;
    if (fault != TUpdateFault::None) return Refused(fault);
    // Checked before the panel is touched, so that an update which cannot be tuned is refused as a
    // whole and its texts never appear beside an unchanged frequency.
    if (!orbitron_.Doppler.CanApply(update.Downlink, orbitron_.TrackingOn, links_.Tuning)) {
        return Refused(TUpdateFault::TunedRange);
    }
    panel_.SatName = update.SatName;
    panel_.Azimuth = update.Azimuth;
    panel_.Elevation = update.Elevation;
    Changed();
    orbitron_.Doppler.Apply(update.Downlink, orbitron_.TrackingOn, links_.Tuning);
}

void TTracking::BWxTrackClick() {
    if (panel_.Visible) return;
    EndProcess(wxTrack_);
    wxTrack_ = {};
    wxElevation_ = 0;
    wxTrackInstall_ = std::make_unique<TWxTrack>(links_.Registry);
    wxTrack_.Found = wxTrackInstall_->Found;

    panel_.SatName = NoDopplerText;
    panel_.Azimuth.clear();
    // WxTrackDataChange compares the panel's elevation with this exact text, so a new link counts
    // as below the horizon, and does not tune, until an update brings another elevation.
    panel_.Elevation = BelowHorizonText;
    panel_.BadUpdates = 0;
    panel_.LastFault.clear();
    wxTrack_.Doppler.Start(links_.Tuning.TunedFreq());
    Changed();

    if (!wxTrack_.Found) {
        Message(WxTrackNotInstalled, Caption, false);
        return;
    }
    wxTrack_.ObjectsCreated = true;
    const bool opened = OpenLink(wxTrack_, WxTrackService, WxTrackItem, wxTrackInstall_->Program,
                                 [this](const std::string& text) { WxTrackDataChange(text); });
    if (opened) {
        WxTrackConvOpen();
        panel_.Visible = true;
        wxTrack_.TrackingOn = true;
        panel_.WxTrackColour = TrackingColour;
        Changed();
        return;
    }
    wxTrack_.ObjectsCreated = false;
    wxTrack_.TrackingOn = false;
    Message(WxTrackNoConversation, Caption, false);
}

void TTracking::WxTrackConvOpen() {
    wxTrack_.ConvOpen = true;
    wxTrack_.Doppler.Start(links_.Tuning.TunedFreq());
}

// A WxTrack update may carry only some of the fields, so it is merged into copies of the panel's
// texts. The copies are stored only after the downlink has passed the range check.
void TTracking::WxTrackDataChange(const std::string& text) {
    if (!wxTrack_.ConvOpen || orbitron_.TrackingOn) return;
    TWxTrackUpdate update;
    const TUpdateFault fault = ParseWxTrackUpdate(text, update);
    if (fault == TUpdateFault::LeadingSpace) return;
    if (fault != TUpdateFault::None) return Refused(fault);

    // The panel as the update leaves it, before any tuning.
    std::string satName = panel_.SatName, azimuth = panel_.Azimuth, elevation = panel_.Elevation;
    if (update.Azimuth) azimuth = *update.Azimuth;
    if (update.Elevation) elevation = *update.Elevation;
    if (update.SatName) satName = *update.SatName;
    // Comes after the single fields, so that a report of no satellite overrides any azimuth,
    // elevation or name in the same update.
    if (update.NoSatellite) {
        azimuth.clear();
        elevation = BelowHorizonText;
        satName = NoDopplerText;
    }
    // Decided by the merged text, not by a number: an update without an elevation keeps the state
    // the panel already shows.
    const bool aboveHorizon = elevation != BelowHorizonText;
    // Without a downlink in this update there is nothing to follow.
    const bool tune = aboveHorizon && update.Downlink.has_value();
    if (tune && !wxTrack_.Doppler.CanApply(*update.Downlink, wxTrack_.TrackingOn, links_.Tuning)) {
        return Refused(TUpdateFault::TunedRange);
    }
    panel_.SatName = satName;
    panel_.Azimuth = azimuth;
    panel_.Elevation = elevation;
    if (update.ElevationValue) wxElevation_ = *update.ElevationValue;
    Changed();
    if (tune) wxTrack_.Doppler.Apply(*update.Downlink, wxTrack_.TrackingOn, links_.Tuning);
    // The text can differ from "Below horizon" while the last numeric elevation is 0 or less. With
    // an ElevationValue of 0 the update is first shown and tuned, then the panel goes back to its
    // placeholders, and later updates do not tune until one brings a new elevation text.
    if (aboveHorizon && wxElevation_ <= 0) {
        panel_.Azimuth.clear();
        panel_.Elevation = BelowHorizonText;
        panel_.SatName = NoDopplerText;
        Changed();
    }
}

// The flags are cleared before the conversations are closed, so an update arriving during the
// close is ignored. The function can be called with no link active; it then only resets the panel
// and reports the change.
void TTracking::BTrackCloseClick() {
    orbitron_.TrackingOn = false;
    orbitron_.ConvOpen = false;
    if (orbitron_.ObjectsCreated) {
        CloseLink(orbitron_);
        if (orbitronInstall_) {
            TIniFile setup(orbitronInstall_->SetupFile());
            if (setup.LoadResult() == TIniLoadResult::Read) {
                // Takes back the 1 written at the start; the other entries written then stay. This
                // needs the path from orbitronInstall_, so it must run before that object is
                // released below.
                setup.WriteInteger("Extra", "AutostartDrv", 0);
            }
        }
        orbitron_.ObjectsCreated = false;
    }
    // Finds no conversation if the block above has already closed it. The process is ended only
    // after this, so the tracker is still running when its conversation is closed.
    CloseLink(orbitron_);
    orbitronInstall_.reset();
    EndProcess(orbitron_);

    wxTrack_.TrackingOn = false;
    wxTrack_.ConvOpen = false;
    CloseLink(wxTrack_);
    wxTrack_.ObjectsCreated = false;
    wxTrackInstall_.reset();
    EndProcess(wxTrack_);

    panel_.Visible = false;
    panel_.WxTrackColour = IdleColour;
    panel_.OrbitronColour = IdleColour;
    Changed();
}

}  // namespace tracking
