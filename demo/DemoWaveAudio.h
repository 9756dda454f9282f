// What `trevixplus --demo` runs on: the emulated FUNcube Dongle Pro+ (HidEmulator) and this
// wave-audio layer, whose one input is a simulated dongle sound card carrying the demo band
// (DemoBand.h), tuned by the emulator, and whose outputs are the machine's real cards
// (PortAudio) so that the demo is heard, or, where there are none, one simulated card that
// plays in real time and keeps what it played.
//
// Use (the program, on the GUI thread):
//     HidEmulator hid;                         // outlives the layer
//     PrepareDemoDongle(hid);
//     std::unique_ptr<TDemoWaveAudio> wave = MakeDemoWaveAudio(hid);
//     TFCD fcd(hid, clock);                    // a SystemHidClock: the dongle's waits in real time
//     ... TReceiver(TReceiverLinks{.PLLfreq = &fcd.PLLfreq, .Wave = wave.get(), ...}) ...
// The receiver's device search finds the input by its name (DemoDongleCardName contains
// "FUNcube Dongle V2.0"); the output is chosen by name as always.
//
// The layer keeps the contract of WaveAudio.h: the input's buffers, Data notices and done flags
// are TSimWaveAudio's on a clock that runs with wall time; the outputs are the real backend's
// handles (or the simulated card's) as they are, so their time limits, Done and Failed notices
// are that backend's. Devices: input 0 is the simulated dongle card; the outputs are numbered
// as the real backend numbers them, or output 0 is the simulated card. WaveMapper opens the
// system's default output (the simulated card where there is no real one).
//
// Threads: as WaveAudio.h says. The speech phrases are found beside the program or in
// ../share/trevix-plus (DemoAudio.h); without them the stations speak with a synthetic voice.
#pragma once

#include <memory>
#include <string>

#include "demo/DemoBand.h"
#include "platform/Hid.h"
#include "platform/WaveAudio.h"
#include "platform/WaveAudioSim.h"

// The simulated dongle card, and the simulated output used where the machine has none.
inline constexpr const char* DemoDongleCardName = "FUNcube Dongle V2.0: USB Audio (demo)";
inline constexpr const char* DemoSpeakersName = "Demo speakers (silent)";
// The firmware text the emulated dongle answers the query with (split at "Brd").
inline constexpr const char* DemoFirmwareText = "FCDAPP 20.03 Brd 1.1 (demo)";

struct TDemoOptions {
    enum class TOutputs {
        Auto,       // the real cards when there are any, else the simulated one
        Simulated,  // the simulated card only (headless checks, tests)
    };
    TOutputs Outputs = TOutputs::Auto;
    TDemoBandOptions Band;
    // Tests: virtual seconds per wall second of the simulated cards, and whether their clock
    // waits for a slow input thread (TSimWaveAudio::TClock::LockStep) instead of running with
    // wall time.
    double Speed = 1.0;
    bool LockStep = false;
};

class TDemoWaveAudio final : public TWaveAudio {
  public:
    // band: what the dongle card delivers; real: the layer with the real outputs (null or
    // without outputs: the simulated card). Its inputs are not used.
    TDemoWaveAudio(std::shared_ptr<TSimSignal> band, std::unique_ptr<TWaveAudio> real,
                   const TDemoOptions& options);
    ~TDemoWaveAudio() override;
    TDemoWaveAudio(const TDemoWaveAudio&) = delete;
    TDemoWaveAudio& operator=(const TDemoWaveAudio&) = delete;

    // True while the outputs are the simulated card (no real output found).
    bool SimulatedOutputs() const { return real_ == nullptr || realOutputs_ == 0; }
    // The simulated devices: input 0 (the dongle card) and output 0 (the silent card, used
    // only while SimulatedOutputs()): their statistics, what the card played, faults.
    TSimWaveAudio& Simulated() { return sim_; }
    // The band on the dongle card, when it is one (MakeDemoWaveAudio's is).
    TDemoBand* Band() const { return dynamic_cast<TDemoBand*>(band_.get()); }

    // --- TWaveAudio ---
    // Reads the real backend's lists again (false while a handle of either is open).
    bool RefreshDevices() override;
    int InputDeviceCount() override;
    int32_t InputDeviceName(int device, std::string& name) override;
    int OutputDeviceCount() override;
    int32_t OutputDeviceName(int device, std::string& name) override;
    int32_t OpenInput(std::unique_ptr<TWaveIn>& handle, int device, const TWaveFormat& format,
                      TWaveCallback callback, void* instance) override;
    int32_t OpenOutput(std::unique_ptr<TWaveOut>& handle, int device, const TWaveFormat& format,
                       TWaveCallback callback, void* instance) override;
    std::string ErrorText(int32_t code) override;
    // The simulated cards' clock (wall time at Speed 1).
    void SleepMs(int ms) override;
    int WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs) override;

  private:
    bool SimHandleOpen() const;

    std::shared_ptr<TSimSignal> band_;
    TSimWaveAudio sim_;
    std::unique_ptr<TWaveAudio> real_;
    int realOutputs_ = 0;
};

// The emulated dongle as the demo has it: present, answering the query like a FUNcube Dongle
// Pro+ (DemoFirmwareText), at 145.8 MHz with the default gains (LNA on, mixer off, IF 15 dB).
void PrepareDemoDongle(HidEmulator& hid);

// The layer of `trevixplus --demo` on the emulator `hid` (which must outlive it): the demo
// band on the dongle card; the real outputs through PortAudio unless options say otherwise
// (or PortAudio has none).
std::unique_ptr<TDemoWaveAudio> MakeDemoWaveAudio(const HidEmulator& hid,
                                                  const TDemoOptions& options = {});

// The dongle pulled out while the program runs: the HID interface goes (every handle fails
// from now on) and the dongle card's stream fails as an unplugged card's does.
void UnplugDemoDongle(HidEmulator& hid, TDemoWaveAudio& wave);
