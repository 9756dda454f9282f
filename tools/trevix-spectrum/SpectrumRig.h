// The spectrum window over a receiver run on simulated sound devices, fed from an I/Q file:
// the program-life objects the main window would hold (receiver state, window state, the
// dongle link without a dongle, the main window's logic, the span model, the playback reader
// and the recording writers), the receiver on them, and the window TSW. Used by trevix-spectrum and
// by the window's tests.
//
// The file plays as the program plays one: the input thread reads it, paced by the simulated
// output card, in a loop; the dongle is frozen at the file's centre frequency (LoFrozen) and no
// dongle is attached (playback-only mode).
//
// GUI thread only (after the QApplication exists); Post hands the run's requests to its event
// loop.
#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/MainState.h"
#include "display/RecordControl.h"
#include "display/RecordFiles.h"
#include "display/SWF.h"
#include "display/SWForm.h"
#include "display/SpanModel.h"
#include "dongle/Fcdstuff.h"
#include "dsp/Sdr.h"
#include "engine/Receiver.h"
#include "engine/WavLinks.h"
#include "platform/Hid.h"
#include "platform/Messages.h"
#include "platform/WaveAudioSim.h"
#include "recording/RecordName.h"
#include "recording/WavIO.h"
#include "tools/options/ToolOptions.h"

struct TSpectrumOptions {
    std::string File;
    int32_t Mode = ModeUSB;
    std::optional<double> TuneHz;  // none: beside the centre, as the mode places it
    int Zoom = 1;
    bool Spectrum = true;
    bool Waterfall = false;
    bool Average = false;
    bool SMeter = false;
    double Seconds = 0.0;  // 0: until the window is closed
    // Virtual seconds of the simulated devices per wall second: 1 plays in real time; tests
    // play faster. With lockStep the devices wait for a busy input thread (tests).
    double Speed = 1.0;
    bool LockStep = false;
    std::string
        RecordFolder;  // where recordings go, with a trailing '/'; "": ProgramFolders().Recordings
    bool Help = false;
    // Recordings made from the start to the end (the record buttons clicked), named and placed
    // as the program's.
    bool RecordIQ = false;
    bool RecordMP3 = false;
    // Measuring and looking: the tool's main reads these.
    bool Cpu = false;
    bool PaintTimes = false;
    bool Hidden = false;
    std::string Screenshot;  // "": none
    int WfSpeed = -1;        // -1: the slider as it starts
    int PlotWidth = 0;       // 0: the window's own size
};

extern const std::string SpectrumUsage;

// The options ParseSpectrumOptions takes, as SpectrumUsage lists them.
std::span<const TToolOption> SpectrumToolOptions();

// `args` without the program name. False with the reason in `error`.
bool ParseSpectrumOptions(const std::vector<std::string>& args, TSpectrumOptions& options,
                          std::string& error);

// The tuned frequency for a file centred at centreHz when none is asked for: 8 kHz above it in
// AM, ECSS and FM, 5 kHz below in LSB and above in USB, 3 kHz above in CW, away from the DC
// spur.
double DefaultTunedHz(int64_t centreHz, int32_t mode);

class TSpectrumRig {
  public:
    static constexpr const char* DongleName = "FUNcube Dongle V2.0: USB Audio (simulated)";
    static constexpr const char* SpeakersName = "Speakers (simulated)";

    explicit TSpectrumRig(const TSpectrumOptions& options);
    ~TSpectrumRig();
    TSpectrumRig(const TSpectrumRig&) = delete;
    TSpectrumRig& operator=(const TSpectrumRig&) = delete;

    // Opens the file, sets up the receiver for it and creates the window (not shown). False
    // with the reason in `error`.
    bool Open(std::string& error);
    // Starts the receiver; false when it could not start.
    bool Start();
    void Stop();

    TSW& Window() { return *window_; }

    // --- the program-life objects ---
    TSpectrumOptions Options;
    TSimWaveAudio Wave;
    TSDR SDR;
    TSWState SW{SDR};
    HidEmulator Hid;  // never opened: no dongle
    TFCD FCD{Hid, Hid.clock(), [] { return true; }};
    TMainState Main{SDR, FCD};
    TSpanModel Span{SW, SDR, FCD, Main};
    Relaxed<int32_t> RecordBits{16};
    TRecordEnv Env;
    std::unique_ptr<TWavIO> Reader, IQWriter, MP3Writer;
    // The engine's views of them (engine/WavLinks.h).
    std::unique_ptr<TWavPlayback> Playback;
    std::unique_ptr<TWavIQRecorder> IQRecorder;
    std::unique_ptr<TWavMp3Writer> MP3Sink;
    std::unique_ptr<TWavRecorderFiles> Files;
    std::unique_ptr<TRecordControl> Recording;
    // The receiver on the objects above (its decimator, sound layer and runs).
    std::unique_ptr<TReceiver> Receiver;
    int64_t CentreHz = 0;

  private:
    std::unique_ptr<TSW> window_;
    QTimer labels_;  // LTuned follows the tuned frequency
};
