/*
 * Joins two wave-audio backends behind one interface: capture comes from a simulated card fed by
 * the band, playback goes to real cards or a simulated one. Input calls, sleeps and waits go to
 * sim_, while SimulatedOutputs() picks the backend for each output call. That choice rests on
 * realOutputs_, a count taken at construction and again in RefreshDevices(), so routing and
 * numbering hold still between refreshes. The free functions set up the emulated dongle, build the
 * layer on it and pull the dongle out.
 */
#include "demo/DemoWaveAudio.h"

#include <cstring>

#include "platform/WaveAudioPortAudio.h"

namespace {

TSimWaveAudio::TOptions SimOptions(const TDemoOptions& options) {
    TSimWaveAudio::TOptions sim;
    sim.Clock = options.LockStep ? TSimWaveAudio::TClock::LockStep : TSimWaveAudio::TClock::FreeRun;
    // Zero, negative and NaN speeds all fail the comparison and become 1.0.
    sim.Speed = options.Speed > 0.0 ? options.Speed : 1.0;
    // LockStep in tests: the input thread takes several buffers per wake-up, as it does live.
    sim.LockStepBuffers = 4;
    return sim;
}

}  // namespace

TDemoWaveAudio::TDemoWaveAudio(std::shared_ptr<TSimSignal> band, std::unique_ptr<TWaveAudio> real,
                               const TDemoOptions& options)
    : band_(std::move(band)), sim_(SimOptions(options)), real_(std::move(real)) {
    // Added once each, so both simulated cards have index 0, which SimHandleOpen() and
    // UnplugDemoDongle() rely on.
    sim_.AddInputDevice({DemoDongleCardName, band_, 0.0});
    sim_.AddOutputDevice({DemoSpeakersName, 0.0, 0});
    if (real_ != nullptr) realOutputs_ = real_->OutputDeviceCount();
}

// The handles are the backends' and must be gone by now (WaveAudio.h); the real backend goes
// before the simulated one, as members go in reverse.
TDemoWaveAudio::~TDemoWaveAudio() { real_.reset(); }

// Sees the simulated cards only; an open real handle shows up as the real backend's own refusal in
// RefreshDevices().
bool TDemoWaveAudio::SimHandleOpen() const {
    return sim_.InputStats(0).IsOpen || sim_.OutputStats(0).IsOpen;
}

bool TDemoWaveAudio::RefreshDevices() {
    // Checked before the real backend is asked, since a new count can switch the outputs over:
    // going from 0 to 2 real cards, output 0 stops being the simulated card and becomes a real
    // one.
    if (SimHandleOpen()) return false;
    if (real_ == nullptr) return true;
    // On failure the old count stays, and with it the present routing.
    if (!real_->RefreshDevices()) return false;
    realOutputs_ = real_->OutputDeviceCount();
    return true;
}

int TDemoWaveAudio::InputDeviceCount() { return 1; }

int32_t TDemoWaveAudio::InputDeviceName(int device, std::string& name) {
    return sim_.InputDeviceName(device, name);
}

int TDemoWaveAudio::OutputDeviceCount() { return SimulatedOutputs() ? 1 : realOutputs_; }

int32_t TDemoWaveAudio::OutputDeviceName(int device, std::string& name) {
    if (SimulatedOutputs()) return sim_.OutputDeviceName(device, name);
    // real_ is not null here, because SimulatedOutputs() is true for a null backend.
    return real_->OutputDeviceName(device, name);
}

int32_t TDemoWaveAudio::OpenInput(std::unique_ptr<TWaveIn>& handle, int device,
                                  const TWaveFormat& format, TWaveCallback callback,
                                  void* instance) {
    return sim_.OpenInput(handle, device, format, callback, instance);
}

int32_t TDemoWaveAudio::OpenOutput(std::unique_ptr<TWaveOut>& handle, int device,
                                   const TWaveFormat& format, TWaveCallback callback,
                                   void* instance) {
    if (SimulatedOutputs()) return sim_.OpenOutput(handle, device, format, callback, instance);
    return real_->OpenOutput(handle, device, format, callback, instance);
}

std::string TDemoWaveAudio::ErrorText(int32_t code) {
    return real_ != nullptr ? real_->ErrorText(code) : sim_.ErrorText(code);
}

void TDemoWaveAudio::SleepMs(int ms) { sim_.SleepMs(ms); }

int TDemoWaveAudio::WaitForAny(std::initializer_list<TEvent*> events, int timeoutMs) {
    return sim_.WaitForAny(events, timeoutMs);
}

void PrepareDemoDongle(HidEmulator& hid) {
    hid.setPresent(true);
    hid.setQueryText(DemoFirmwareText);
    HidEmulator::State& state = hid.state();
    // Written straight into the emulator's state, so live() follows only once the command below
    // has gone through; if no interface is listed or opened, that step is skipped silently.
    state.frequencyHz = 145800000;
    state.lnaGain = 1;
    state.mixerGain = 0;
    state.ifGain = 15;
    state.biasTee = 0;
    state.ifFilter = 0;
    state.rfFilterOverride.reset();
    // Publishes the state to live() (any command does): the band is tuned from the start.
    std::vector<HidInterfaceInfo> interfaces;
    if (hid.listInterfaces(interfaces) && !interfaces.empty()) {
        if (auto handle = hid.openPath(hid.path(), HidAccess::Write)) {
            HidReport get{};
            get[1] = 102;
            handle->writeReport(get);
            if (auto reader = hid.openPath(hid.path(), HidAccess::Read)) {
                HidReport reply{};
                reader->readReport(reply, 0);
            }
        }
    }
    hid.resetObservation();
}

std::unique_ptr<TDemoWaveAudio> MakeDemoWaveAudio(const HidEmulator& hid,
                                                  const TDemoOptions& options) {
    auto band = std::make_shared<TDemoBand>(hid, options.Band);
    // Stays null unless PortAudio starts and has an output. The layer then keeps to the simulated
    // card for its whole life, as RefreshDevices() has no backend to ask again.
    std::unique_ptr<TWaveAudio> real;
    if (options.Outputs == TDemoOptions::TOutputs::Auto) {
        auto portAudio = std::make_unique<TPortAudioWave>();
        if (portAudio->Initialised() && portAudio->OutputDeviceCount() > 0)
            real = std::move(portAudio);
    }
    return std::make_unique<TDemoWaveAudio>(std::move(band), std::move(real), options);
}

void UnplugDemoDongle(HidEmulator& hid, TDemoWaveAudio& wave) {
    hid.setPresent(false);
    // Fails the capture side only; open outputs are left as they are.
    wave.Simulated().FailInput(0, WaveNoDriver);
}
