// TProgram: the program's single-instance objects and their wiring, in the order they start.
//
//   1. the machine's layers: the HID layer (hidapi, or the dongle emulator under --demo), the
//      wave-audio layer (PortAudio, or under --demo the demo band's simulated dongle sound card
//      beside the machine's real output cards, demo/DemoWaveAudio.h), the CPU times;
//   2. the program-life logic: the receiver state TSDR, the spectrum window's state TSWState,
//      the dongle link TFCD, the main window's logic TMainState, the span model TSpanModel, the
//      settings record TSettingsStore, the frequency entry, the recording environment, the WAV
//      reader and writers with their engine adapters, the recording buttons' TRecordControl,
//      and the receiver TReceiver on all of them;
//   3. the windows: the main window TMainForm, the spectrum window TSW, the Advanced window,
//      the I/Q balancing window, the output card window and the About box.
// They go in the reverse order when the program object is destroyed, after the event loop has
// ended (the main window's close only stops and closes; nothing is deleted under a handler).
//
// The message sink (TMessageBoxes) is installed while the program object lives.
//
// GUI thread only; construct after the QApplication and InstallWindowFonts.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "app/AboutBox.h"
#include "app/AdvForm.h"
#include "app/FrequencyEntry.h"
#include "app/GuiQueue.h"
#include "app/MainForm.h"
#include "app/MainState.h"
#include "app/MessageBoxes.h"
#include "app/Settings.h"
#include "display/RecordControl.h"
#include "display/RecordFiles.h"
#include "display/SWF.h"
#include "display/SWForm.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/ChanSkew.h"
#include "dsp/Sdr.h"
#include "engine/Receiver.h"
#include "engine/SelCard.h"
#include "engine/WavLinks.h"
#include "platform/CpuTimes.h"
#include "platform/Hid.h"
#include "platform/ProgramFolder.h"
#include "platform/WaveAudio.h"
#include "recording/RecordName.h"
#include "recording/WavIO.h"
#include "tracking/TrackingFeature.h"

class TTimerClock;
class HidEmulator;
class TDemoWaveAudio;

struct TProgramOptions {
    bool Demo = false;  // the emulated dongle and a simulated dongle sound card
    // --rigctl[=ADDRESS:PORT]: the rigctl server for this run, on RigctlAddress (checked by the
    // parse; "": the settings' address, 127.0.0.1:4532 by default).
    bool Rigctl = false;
    std::string RigctlAddress;
    // --demo with the demo's silent simulated output card only, whatever cards the machine has
    // (tests: nothing is played aloud, and no sound system is touched).
    bool DemoSilentOutput = false;
    // Where the settings and the recordings go, with or without a trailing '/', and no FFTW
    // wisdom file (tests); "": Folders when given, else ProgramFolders().
    std::string Folder;
    // The folders given whole (tests of the rule's use); nullptr: ProgramFolders(). Outlives
    // the program.
    const TProgramFolders* Folders = nullptr;
    // Layers given by the caller (tests): used instead of the real or demo ones; they outlive
    // the program. HidClock goes with Hid (none: wall-clock waits).
    HidLayer* Hid = nullptr;
    HidClock* HidWaits = nullptr;
    TWaveAudio* Wave = nullptr;
    TCpuTimes* CpuTimes = nullptr;
    TTimerClock* HourClock = nullptr;
};

// Where the demo's first start tunes: the USB station of the demo band's 2 m group, the dongle
// in the middle of the group.
inline constexpr double DemoFirstTunedHz = 145820000.0;
inline constexpr int32_t DemoFirstDongleHz = 145800000;

class TProgram {
  public:
    explicit TProgram(const TProgramOptions& options);
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Shows the main window (its first show runs FormShow).
    void Show();

    TProgramOptions Options;
    // Where the settings file and its named copies (Folders.Settings), the recordings
    // (Folders.Recordings) and the FFTW wisdom (Folders.WisdomFile) go.
    TProgramFolders Folders;

    // --- 1. the machine's layers ---
    std::unique_ptr<HidLayer> ownHid;
    std::unique_ptr<HidClock> ownHidClock;
    HidLayer& Hid;
    HidClock& HidWaits;
    std::unique_ptr<TWaveAudio> ownWave;
    TWaveAudio& Wave;
    std::unique_ptr<TCpuTimes> ownCpuTimes;
    TCpuTimes& CpuTimes;
    TGuiQueue GuiQueue;  // what other threads hand to the GUI thread
    TMessageBoxes Messages{GuiQueue};

    // --- 2. the program-life logic ---
    TSDR SDR;
    TSWState SW{SDR};
    TFCD FCD;
    TMainState Main{SDR, FCD};
    TSpanModel Span{SW, SDR, FCD, Main};
    TSettingsStore Settings;
    TFrequencyEntry Entry;
    Relaxed<int32_t> RecordBits{16};
    TRecordEnv Env;
    std::unique_ptr<TWavIO> PlaybackReader, IQWriter, MP3Writer;
    std::unique_ptr<TWavPlayback> Playback;  // the engine's views of them
    std::unique_ptr<TWavIQRecorder> IQRecorder;
    std::unique_ptr<TWavMp3Writer> MP3Sink;
    std::unique_ptr<TWavRecorderFiles> Files;
    std::unique_ptr<TRecordControl> Recording;
    std::unique_ptr<TReceiver> Receiver;

    // --- 3. the windows ---
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TSW> Spectrum;
    std::unique_ptr<TAdvForm> AdvancedWindow;
    // The satellite-tracker links, the tracking panel and the rigctl server.
    std::unique_ptr<TTrackingFeature> Tracking;

    // The advanced window's rigctl switch: on starts the server on the settings' address (a
    // failure is shown as a warning), off stops it; remembered in the settings file
    // (RigctlServer). True when the server runs afterwards as asked.
    bool SetRigctlServer(bool on);
    bool RigctlServerOn() const { return rigctlOn_; }
    // The settings menu's small windows, owned by the main window's frame (so they stay in front
    // of it) and deleted before it.
    std::unique_ptr<TSkewForm> SkewForm;
    std::unique_ptr<TSelCardForm> SelCardForm;
    std::unique_ptr<TAboutBox> AboutBox;

    // The emulated dongle and the demo's wave-audio layer (demo/DemoWaveAudio.h), under --demo
    // without layers given; else null.
    HidEmulator* DemoDongle() const { return demoDongle_; }
    TDemoWaveAudio* DemoWave() const { return demoWave_; }

  private:
    void MakeLayers();
    void MakeWindows();
    void WireTracking();
    // Starts the server on `address` ("ADDRESS:PORT"); a failure is shown as a warning.
    bool StartRigctl(const std::string& address);

    TMessageSink* previousSink_ = nullptr;
    bool rigctlOn_ = false;  // the switch as remembered (the settings' RigctlServer)
    HidEmulator* demoDongle_ = nullptr;
    TDemoWaveAudio* demoWave_ = nullptr;
};

// The usage text of trevixplus and its options table (tools/options): --help, --demo.
std::string ProgramUsage();
// False with the reason in error. `args` without the program name.
bool ParseProgramOptions(const std::vector<std::string>& args, TProgramOptions& options, bool& help,
                         std::string& error);
