// The Doppler-tracking links to Orbitron and WxTrack, the logic half of the main window's
// tracking buttons and panel (BOrbitron, BWxTrack, TrackPanel with SatName, Azimuth, Elevation
// and BTrackClose). The window does the GUI work (visibility, colours, texts, message boxes)
// from Panel() and the View callbacks; everything else is here, on the platform layers the links
// name (registry, DDE, process launch) and on the main window's tuning contract.
//
// Starting a link: the tracker's installation is found in the registry (TOrbitron, TWxTrack);
// Orbitron's two configuration files are checked, both before either is written, and written so
// that Orbitron starts its DDE driver for this receiver; WxTrack's tracker settings are written
// into its registry key. Then the DDE conversation is opened; when no server answers at once
// and the DDE layer can carry a conversation at all, the tracker's program is started (only an
// existing executable, an argument vector, no shell) and the open is tried again. When it still
// does not open, the configuration files get their old text back and the process started is
// ended. Ending a link ends only the process this program started for it, by its id.
//
// Updates are outside input (tracking/TrackerUpdates.h): a malformed one, one whose downlink is
// out of range or one that would carry the tuned frequency outside the receiver's range changes
// nothing; it is counted in the panel's status, never shown in a box. Each link has its own
// Doppler state, reset at each start, and ignores its updates while the other link tracks.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Dde.h"
#include "platform/Launch.h"
#include "platform/Registry.h"
#include "tracking/Doppler.h"
#include "tracking/TrackerUpdates.h"

namespace tracking {

// Registry keys below the current user's root.
inline constexpr const char* OrbitronKey = "SOFTWARE\\Sebastian Stoff\\Orbitron";
inline constexpr const char* WxTrackAppPathsKey = "SOFTWARE\\David Taylor\\App Paths";
inline constexpr const char* WxTrackSettingsKey = "SOFTWARE\\David Taylor\\WxTrack";

// The button colours (TColor, 0xBBGGRR) of BOrbitron and BWxTrack: tracking, idle.
constexpr uint32_t TrackingColour = 0x0A0E67;
constexpr uint32_t IdleColour = 0x5E4633;

inline constexpr const char* NoDopplerText = "-Doppler not available-";
inline constexpr const char* BelowHorizonText = "Below horizon";

// Finds the Orbitron installation: "Path" of OrbitronKey (opened without creating it).
struct TOrbitron {
    explicit TOrbitron(TRegistry& registry);
    bool Found = false;
    std::string Folder;   // the installation folder, ending with a separator
    std::string Program;  // Folder + "orbitron"
    std::string SetupFile() const { return Folder + "Config/Setup.cfg"; }
    std::string RadioFile() const { return Folder + "Config/Radio.his"; }
};

// Finds WxTrack ("WxTrack" of the App Paths key) and writes its six tracker settings into its
// settings key when that exists (never creating it). Found is false when either key is absent.
struct TWxTrack {
    explicit TWxTrack(TRegistry& registry);
    bool Found = false;
    std::string Program;
};

// The result of preparing Orbitron's configuration files for a downlink.
enum class TOrbitronConfigResult {
    Written,
    SetupMissing,     // "Config/Setup.cfg" absent: Orbitron counts as not installed
    RadioHisMissing,  // "Config/Radio.his" absent
    NotWritable,      // a file could not be read or written; nothing is left changed
};

// The saved text of the configuration files, so that a failed start can put them back.
struct TOrbitronConfigBackup {
    std::string SetupFile, SetupText, RadioFile, RadioText;
    bool Saved = false;
    // Writes the saved texts back; true when both were restored.
    bool Restore() const;
};

// Checks both files first (present, regular, readable), then writes Setup.cfg ([System]
// DDEdriver = caption, [Extra] AutostartDrv = 1, [General] ExitConfirmation = 0, [Drivers]
// <caption> = programPath, [Satellites] TLEfiles = "Tle\amateur.txt") and Radio.his ([Radio]
// for catalogue number 39444: "39444_um" = "LSB", "39444_dm" = "USB", "39444_up" =
// "432.700000", "39444_dn" = the downlink in MHz). When the second write fails the first is
// undone. On Written, backup holds the texts from before.
TOrbitronConfigResult WriteOrbitronConfig(const TOrbitron& orbitron, int64_t downlinkHz,
                                          const std::string& caption,
                                          const std::string& programPath,
                                          TOrbitronConfigBackup& backup);

// The downlink in MHz as Radio.his takes it: up to 15 significant digits, no trailing zeros
// ("145.935", "0.15").
std::string MegahertzText(int64_t hz);

// The path of the running program's executable (/proc/self/exe), or "" when unknown.
std::string RunningProgramPath();

struct TTrackingLinks {
    TRegistry& Registry;
    TDdeClient& Dde;
    TLauncher& Launcher;
    TTrackerTuning& Tuning;
    std::string Caption = "TrevixPlus";  // the main window's caption, Orbitron's driver name
    std::string ProgramPath;             // for Orbitron's driver list; empty: this executable
};

// What the tracking panel and the two buttons show.
struct TTrackPanelState {
    bool Visible = false;
    std::string SatName, Azimuth, Elevation;
    uint32_t OrbitronColour = IdleColour;
    uint32_t WxTrackColour = IdleColour;
    int BadUpdates = 0;     // refused updates since the link started
    std::string LastFault;  // why the last one was refused
    // "" or "N bad update(s) dropped (last: reason)".
    std::string StatusText() const;
};

class TTracking {
  public:
    explicit TTracking(TTrackingLinks links);
    // Ends an active link (as BTrackCloseClick).
    ~TTracking();
    TTracking(const TTracking&) = delete;
    TTracking& operator=(const TTracking&) = delete;

    void BOrbitronClick();
    void BWxTrackClick();
    // Ends both links; also the main window's close sequence.
    void BTrackCloseClick();

    // The DDE events (also called by the conversation's callbacks).
    void OrbitronConvOpen();
    void OrbitronDataChange(const std::string& text);
    void WxTrackConvOpen();
    void WxTrackDataChange(const std::string& text);
    void WxTrackConvClose() {}

    const TTrackPanelState& Panel() const { return panel_; }
    bool OrbitronTracking() const { return orbitron_.TrackingOn; }
    bool WxTrackTracking() const { return wxTrack_.TrackingOn; }
    const TDopplerFollower& OrbitronDoppler() const { return orbitron_.Doppler; }
    const TDopplerFollower& WxTrackDoppler() const { return wxTrack_.Doppler; }
    // The processes started for the links, 0 when none runs.
    TProcessId OrbitronProcess() const { return orbitron_.Process; }
    TProcessId WxTrackProcess() const { return wxTrack_.Process; }

    struct TView {
        std::function<void()> PanelChanged;  // Panel() changed: texts, visibility, colours
        // A box with an OK button; error: the error icon, else the warning icon.
        std::function<void(const std::string& text, const std::string& caption, bool error)>
            MessageBox;
    };
    TView View;

  private:
    struct TLink {
        bool Found = false;
        bool ObjectsCreated = false;
        bool TrackingOn = false;
        bool ConvOpen = false;
        std::unique_ptr<TDdeConversation> Conversation;
        TProcessId Process = 0;
        TDopplerFollower Doppler;
    };
    // Opens service/topic, starting `program` when nothing answers at once; advises `item`.
    bool OpenLink(TLink& link, const std::string& service, const std::string& item,
                  const std::string& program, std::function<void(const std::string&)> onChange);
    void EndProcess(TLink& link);
    void CloseLink(TLink& link);
    void Refused(TUpdateFault fault);
    void Message(const std::string& text, const std::string& caption, bool error);
    void Changed();

    TTrackingLinks links_;
    TTrackPanelState panel_;
    TLink orbitron_, wxTrack_;
    int64_t wxElevation_ = 0;  // the elevation WxTrack reported last (degrees)
    std::unique_ptr<TOrbitron> orbitronInstall_;
    std::unique_ptr<TWxTrack> wxTrackInstall_;
};

}  // namespace tracking
