#include "app/Program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <filesystem>

#include "app/MainModeControls.h"
#include "app/ProgramOptions.h"
#include "controls/AdBeverButton.h"
#include "demo/DemoWaveAudio.h"
#include "platform/WaveAudioPortAudio.h"
#include "tools/options/ToolOptions.h"
#include "trevix_ipp/Ipp.h"

namespace {

std::unique_ptr<HidLayer> MakeHid(const TProgramOptions& o) {
    if (o.Hid != nullptr) return nullptr;
    if (o.Demo) {
        auto hid = std::make_unique<HidEmulator>();
        PrepareDemoDongle(*hid);
        return hid;
    }
    return std::make_unique<HidapiLayer>();
}

// The demo's layer follows the emulated dongle (its band moves with the tuning).
std::unique_ptr<TWaveAudio> MakeWave(const TProgramOptions& o, HidLayer* hid) {
    if (o.Wave != nullptr) return nullptr;
    if (o.Demo) {
        TDemoOptions demo;
        if (o.DemoSilentOutput) demo.Outputs = TDemoOptions::TOutputs::Simulated;
        return MakeDemoWaveAudio(*static_cast<HidEmulator*>(hid), demo);
    }
    return std::make_unique<TPortAudioWave>();
}

TProgramFolders FoldersOf(const TProgramOptions& o) {
    if (o.Folders != nullptr) return *o.Folders;
    if (o.Folder.empty()) return ProgramFolders();
    TProgramFolders folders;
    folders.Settings = o.Folder.back() == '/' ? o.Folder : o.Folder + '/';
    folders.Recordings = folders.Settings;
    return folders;
}

}  // namespace

std::string ProgramUsage() {
    return "usage: trevixplus [--demo] [--rigctl[=ADDRESS:PORT]]\n"
           "The Trevix+ receiver for the FUNcube Dongle Pro+. Without a dongle it starts in\n"
           "playback-only mode (I/Q recordings can be played from the Advanced window).\n"
           "With --rigctl a satellite tracker such as gpredict (radio \"RX only\", host\n"
           "127.0.0.1, port 4532) moves the tuned frequency by the Doppler change; the server\n"
           "listens beyond this machine only on an address given to it.\n"
           "options:\n" +
           ToolOptionsHelp(ProgramOptionTable);
}

bool ParseProgramOptions(const std::vector<std::string>& args, TProgramOptions& options, bool& help,
                         std::string& error) {
    help = false;
    std::vector<std::string> operands;
    const bool ok = ParseToolOptions(
        args, ProgramOptionTable,
        [&](const TToolOption& option, const std::string& value) {
            const std::string name = option.Name;
            if (name == "help") help = true;
            if (name == "demo") options.Demo = true;
            if (name == "rigctl") {
                tracking::TRigctlAddress address;
                std::string why;
                if (!value.empty() && !tracking::ParseRigctlAddress(value, address, why)) {
                    error = "--rigctl: " + why;
                    return false;
                }
                options.Rigctl = true;
                options.RigctlAddress = value;
            }
            return true;
        },
        operands, error);
    if (!ok) return false;
    if (!operands.empty()) {
        error = "unexpected argument " + operands.front();
        return false;
    }
    return true;
}

TProgram::TProgram(const TProgramOptions& options)
    : Options(options),
      Folders(FoldersOf(options)),
      ownHid(MakeHid(options)),
      ownHidClock(options.Hid == nullptr && options.Demo ? nullptr
                                                         : std::make_unique<SystemHidClock>()),
      Hid(options.Hid != nullptr ? *options.Hid : *ownHid),
      HidWaits(options.Hid != nullptr
                   ? (options.HidWaits != nullptr ? *options.HidWaits : *ownHidClock)
               : options.Demo ? static_cast<HidClock&>(static_cast<HidEmulator&>(*ownHid).clock())
                              : *ownHidClock),
      ownWave(MakeWave(options, ownHid.get())),
      Wave(options.Wave != nullptr ? *options.Wave : *ownWave),
      ownCpuTimes(options.CpuTimes != nullptr ? nullptr : std::make_unique<TProcCpuTimes>()),
      CpuTimes(options.CpuTimes != nullptr ? *options.CpuTimes : *ownCpuTimes),
      FCD(Hid, HidWaits, [this] { return Main.PlaybackOnly; }),
      Settings(Folders.Settings, [this](const std::string& text, const std::string& caption) {
          Messages.Box(caption, text);
      }) {
    previousSink_ = SetMessageSink(&Messages);
    if (options.Hid == nullptr && options.Demo)
        demoDongle_ = static_cast<HidEmulator*>(ownHid.get());
    if (options.Wave == nullptr && options.Demo)
        demoWave_ = static_cast<TDemoWaveAudio*>(ownWave.get());

    // What FFTW measured at an earlier start answers this one's plans at once (Start saves
    // what it learns).
    tvipp::UseWisdomFile(Folders.WisdomFile);
    Env = TRecordEnv{Folders.Recordings, SystemTimeNow, &FCD.PLLfreq};
    PlaybackReader = std::make_unique<TWavIO>(TWavIOLinks{Env, RecordBits, SW.LoopPlayback});
    IQWriter = std::make_unique<TWavIO>(TWavIOLinks{Env, RecordBits, SW.LoopPlayback});
    MP3Writer = std::make_unique<TWavIO>(TWavIOLinks{Env, RecordBits, SW.LoopPlayback});
    Playback = std::make_unique<TWavPlayback>(*PlaybackReader);
    IQRecorder = std::make_unique<TWavIQRecorder>(*IQWriter);
    MP3Sink = std::make_unique<TWavMp3Writer>(*MP3Writer);
    Files = std::make_unique<TWavRecorderFiles>(*IQWriter, *MP3Writer, Env);
    Recording = std::make_unique<TRecordControl>(SW, FCD, *Files, &Main.Running);
    Receiver = std::make_unique<TReceiver>(
        TReceiverLinks{
            .SDR = &SDR, .SW = &SW, .Main = &Main, .PLLfreq = &FCD.PLLfreq, .Wave = &Wave},
        TRunLinks{.PlaybackReader = Playback.get(),
                  .IQWriter = IQRecorder.get(),
                  .MP3Writer = MP3Sink.get(),
                  .FCD = &FCD,
                  // A run that ends itself (a device went away) is stopped on the GUI thread;
                  // the button shows it.
                  .Post = [this](std::function<void()> work) {
                      GuiQueue.Post([this, work = std::move(work)] {
                          work();
                          if (MainForm) MainForm->RefreshStartStopLook();
                      });
                  }});
    Main.AttachSpectrumWindow(&Span);
    MakeWindows();
}

void TProgram::MakeWindows() {
    MainForm = std::make_unique<TMainForm>(TMainFormLinks{.SDR = SDR,
                                                          .SW = SW,
                                                          .FCD = FCD,
                                                          .Main = Main,
                                                          .Span = Span,
                                                          .Settings = Settings,
                                                          .Entry = Entry,
                                                          .Receiver = *Receiver,
                                                          .Files = Files.get(),
                                                          .MP3Writer = MP3Writer.get(),
                                                          .CpuTimes = &CpuTimes,
                                                          .HourClock = Options.HourClock});
    Messages.SetOwner(MainForm.get());
    Messages.StopForFatal = [this] {
        Receiver->AfterFatalError();
        MainForm->RefreshStartStopLook();
    };
    Messages.CloseForFatal = [this] {
        if (!MainForm->Closed) MainForm->close();
    };
    // A sound device that went away while a dongle is in use: when the dongle itself does not
    // answer any more, the program ends with the dongle's message instead.
    Messages.BeforeDeviceBox = [this](const std::string&) {
        if (Main.PlaybackOnly || MainForm->Closing) return false;
        Main.DongleReadbackPending = true;
        Main.RefreshDongleState();
        return Messages.FatalRaised();
    };

    Spectrum = std::make_unique<TSW>(
        TSWLinks{SW, Span, SDR, FCD, Main.Running, &MainForm->Closing, Recording.get()});
    Spectrum->FocusMainWindow = [this] {
        MainForm->activateWindow();
        MainForm->setFocus();
    };

    // The Advanced window: what it asks of the others goes to the main and spectrum windows.
    TAdvLinks adv{SDR, SW, Span, FCD, Main, *Receiver, Settings.Values, *PlaybackReader, &Entry};
    adv.StartReceiver = [this] {
        const bool started = Receiver->Start();
        MainForm->RefreshStartStopLook();
        return started;
    };
    adv.StopReceiver = [this] {
        Receiver->Stop();
        MainForm->RefreshStartStopLook();
    };
    adv.SetStartStopVisible = [this](bool visible) { MainForm->StartStop->setVisible(visible); };
    adv.SetRigctlServer = [this](bool on) { return SetRigctlServer(on); };
    adv.RigctlServerOn = [this] { return Tracking && Tracking->RigctlRunning(); };
    adv.SelectZoom1 = [this] { Spectrum->Z1Click(); };
    adv.SetSMeterVisible = [this](bool visible) { Spectrum->SetSMeterVisible(visible); };
    adv.SetAverageOn = [this](bool on) {
        Spectrum->AverageOn = on;
        Spectrum->RequestRepaint();
    };
    adv.WheelDirChanged = [this](int32_t dir) {
        MainForm->WheelNormal->setChecked(dir == 0);
        MainForm->WheelReversed->setChecked(dir == 1);
    };
    adv.FrequencyChanged = [this] { Main.FreqDisplayDirty = true; };
    adv.MainFrame = [this] { return MainForm->frameGeometry(); };
    adv.WarningBox = [this](const std::string& text, const std::string& caption) {
        Messages.Box(caption, text);
    };
    adv.RecordingsFolder = Folders.Recordings;
    AdvancedWindow = std::make_unique<TAdvForm>(adv);

    TMainWindowHooks& h = MainForm->Hooks;
    h.Spectrum = Spectrum.get();
    h.AdvancedWindow = AdvancedWindow.get();
    h.ApplyShowSM = [this](bool show) { AdvancedWindow->ApplyShowSM(show); };
    h.SwitchSquelch = [this](bool on) { AdvancedWindow->SwitchSquelch(on); };
    h.SetCalibrationFrequency = [this](const QString& digits) {
        AdvancedWindow->SetDisplayedFrequencyText(digits);
    };
    h.WheelDirChanged = [this](int32_t dir) { AdvancedWindow->ShowWheelDir(dir); };
    h.ApplyAdvancedSettings = [this](const TSettings&) { AdvancedWindow->ApplySettings(); };
    h.CaptureAdvancedSettings = [this](TSettings&) { AdvancedWindow->CaptureSettings(); };
    h.ShowCpuLoad = [this](const std::string& load, const std::string& ratio) {
        AdvancedWindow->ShowCpuLoad(load, ratio);
    };
    h.Quit = [] { QCoreApplication::quit(); };

    // The small windows of the settings menu. The card window beeps through the main window's
    // beep (which tests count) and has the StartStop look refreshed after it restarted the run.
    auto beep = [this] {
        if (MainForm->Hooks.Beep) {
            MainForm->Hooks.Beep();
        } else {
            QApplication::beep();
        }
    };
    SkewForm = std::make_unique<TSkewForm>(TSkewLinks{SDR, SW.Muted}, MainForm.get());
    SelCardForm = std::make_unique<TSelCardForm>(
        TSelCardLinks{.Receiver = *Receiver,
                      .RunChanged = [this] { MainForm->RefreshStartStopLook(); },
                      .Beep = beep},
        MainForm.get());
    auto aboutHidden = [this] {
        if (!MainForm->Closing) MainForm->activateWindow();
    };
    AboutBox = std::make_unique<TAboutBox>(TAboutLinks{.Hidden = aboutHidden}, MainForm.get());
    h.ChanSkewClick = [this] { SkewForm->ChanSkewClick(); };
    h.SelCardClick = [this] { SelCardForm->SelCardPupClick(); };
    h.SelectOutputCard = [this] { SelCardForm->Execute(); };
    h.AboutClick = [this] { AboutBox->AboutClick(); };
    WireTracking();
    // The demo's first start (no settings file yet) begins on the 2 m group of the demo band,
    // tuned to its USB station, rather than on an empty stretch of the band.
    if (Options.Demo && !std::filesystem::exists(Settings.MainFileName())) {
        h.AfterStartLoad = [this] {
            SDR.TunedFreq = DemoFirstTunedHz;
            FCD.PLLfreq = DemoFirstDongleHz;
        };
    }
}

TProgram::~TProgram() {
    // After the event loop: whatever the close did not do (a program ended without closing its
    // window), done now, before the objects go.
    if (MainForm && !MainForm->Closed) MainForm->FormClose();
    if (Receiver) Receiver->Stop();
    // Before the main window, their parent (the balancing window gives the mute flag back).
    AboutBox.reset();
    SelCardForm.reset();
    SkewForm.reset();
    AdvancedWindow.reset();
    Spectrum.reset();
    Messages.SetOwner(nullptr);
    Tracking.reset();  // its panel lives on the main window
    MainForm.reset();
    Receiver.reset();
    Main.AttachSpectrumWindow(nullptr);
    SetMessageSink(previousSink_);
}

void TProgram::WireTracking() {
    TMainWindowHooks& h = MainForm->Hooks;
    Tracking = std::make_unique<TTrackingFeature>(TTrackingFeatureLinks{
        .SDR = SDR,
        .Host = Main,
        .MainWindow = MainForm.get(),
        .BOrbitron = MainForm->BOrbitron,
        .BWxTrack = MainForm->BWxTrack,
        // The mode buttons' own handler, so that the passband, the squelch and the look follow;
        // the current mode is left alone (a second ECSS click would change its sideband).
        .SetMode =
            [this](int32_t mode) {
                if (SDR.Mode != mode && MainForm->ModeControls) {
                    MainForm->ModeControls->ModeClick(mode);
                }
            },
        .Post = [this](std::function<void()> work) { GuiQueue.Post(std::move(work)); },
        // One box at a time with the program's others, never blocking the handler.
        .MessageBox = [this](const std::string& text, const std::string& caption,
                             bool) { Messages.Box(caption, text); }});
    // WxTrack's tracker settings go into its registry key at every start (when it exists).
    Tracking->WriteWxTrackSettings();
    // Nothing may reach the program from the network once the close has begun; the links end
    // in the closing sequence.
    h.Disconnect = [this, before = h.Disconnect] {
        if (before) before();
        Tracking->StopRigctl();
    };
    h.CloseTracking = [this, before = h.CloseTracking] {
        if (before) before();
        Tracking->Close();
    };
    // The switch and the address live in the settings file, whoever else applies and captures
    // the advanced window's settings.
    h.ApplyAdvancedSettings = [this, before = h.ApplyAdvancedSettings](const TSettings& v) {
        if (before) before(v);
        rigctlOn_ = v.RigctlServer;
        // --rigctl runs the server for this run whatever the file says.
        if (Options.Rigctl) return;
        if (rigctlOn_ && !Tracking->RigctlRunning()) {
            StartRigctl(v.RigctlAddress);
        } else if (!rigctlOn_) {
            Tracking->StopRigctl();
        }
    };
    h.CaptureAdvancedSettings = [this, before = h.CaptureAdvancedSettings](TSettings& v) {
        if (before) before(v);
        v.RigctlServer = rigctlOn_;
    };
}

bool TProgram::StartRigctl(const std::string& address) {
    tracking::TRigctlAddress where;
    std::string error;
    if (!address.empty() && !tracking::ParseRigctlAddress(address, where, error)) {
        ShowWarning("rigctl server: " + error);
        return false;
    }
    if (!Tracking->StartRigctl(where, error)) {
        ShowWarning("rigctl server: " + error);
        return false;
    }
    return true;
}

bool TProgram::SetRigctlServer(bool on) {
    rigctlOn_ = on;
    if (!on) {
        Tracking->StopRigctl();
        return true;
    }
    return Tracking->RigctlRunning() || StartRigctl(Settings.Values.RigctlAddress);
}

void TProgram::Show() {
    MainForm->show();
    // After the first show has loaded the settings: --rigctl, on its address or the settings'.
    if (Options.Rigctl && !Tracking->RigctlRunning() && !MainForm->Closing) {
        StartRigctl(Options.RigctlAddress.empty() ? Settings.Values.RigctlAddress
                                                  : Options.RigctlAddress);
    }
}
