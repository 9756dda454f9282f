// The real backend of the wave-audio layer: PortAudio (Debian's portaudio19), which reaches the
// cards through ALSA and, where one runs, the sound server through ALSA's plugins.
//
// Devices are PortAudio's, split into an input list (every device with input channels) and an
// output list (every device with output channels), numbered in PortAudio's order; the names are
// PortAudio's ("FUNcube Dongle V2.0: USB Audio (hw:1,0)" for the dongle on ALSA). The lists are
// read when the layer starts and again only by RefreshDevices (which restarts PortAudio, so it
// is refused while a stream is open); a device number therefore keeps meaning the same device
// until the owner asks for the lists again.
//
// Streams run on PortAudio's callback threads. The callbacks copy samples between the device
// and the queued buffers and set flags; the only other thing they do is call the owner's
// callback. Where an output refuses 24000 frames per second, it is opened at 48000 and every
// frame is doubled by TUpsampler2 in the callback. A stream that stops on its own (the device
// has gone away) delivers a Failed notice with WaveNoDriver. An input's Stop stops PortAudio's
// stream as well: its capture thread would otherwise poll a source that sends nothing without
// rest. An output's stream is started when it opens (at the device's default high latency:
// 35 ms through ALSA's pulse plugin) and plays silence while paused or empty, so that Pause and
// Restart only set a flag: the input thread, which restarts the output at its sixth queued
// buffer, never waits for the sound server there. (Started at the first Restart instead, it
// would wait there for PortAudio's start, which connects to the server anew: 2 to 25 ms on the
// private server, and up to CallLimitMs; and it would hand back the first two buffers at once,
// into ALSA's buffer, before anything has played.)
//
// Time limits: every PortAudio call that can wait for a device or the sound server (opening,
// starting, stopping and closing a stream, restarting PortAudio) runs on a helper thread. A call
// on a stream that has not returned after CallLimitMs (an open: OpenLimitMs, which connects to
// the sound server; any call: StuckLimitMs while another call is still stuck) is given up: the
// stream is left to the helper, which closes it if the call ever returns, and the handle fails
// as WaveAudio.h describes (a given-up open fails with WaveNoDriver). Measured on the private
// sound server of the integration test: open 110 ms, start 40 to 70 ms, stop and close 15 to
// 40 ms. Restarting PortAudio (190 ms there) has ListLimitMs;
// when it is given up the layer has no devices from then on.
//
// The sound libraries' own diagnostics (ALSA's and JACK's, printed while PortAudio probes every
// device it knows) are silenced when the layer starts; the program's messages are its own.
#pragma once

#include <string>
#include <vector>

#include "platform/WaveAudio.h"

class TPortAudioWave final : public TWaveAudio {
  public:
    static constexpr int CallLimitMs = 500;
    static constexpr int OpenLimitMs = 2000;
    static constexpr int StuckLimitMs = 100;
    static constexpr int ListLimitMs = 5000;

    TPortAudioWave();
    // Every handle must be closed (destroyed) before the layer. PortAudio is left running when a
    // call given up on is still stuck in it.
    ~TPortAudioWave() override;
    TPortAudioWave(const TPortAudioWave&) = delete;
    TPortAudioWave& operator=(const TPortAudioWave&) = delete;

    // False when PortAudio could not start; the layer then has no devices.
    bool Initialised() const { return initialised_; }

    bool RefreshDevices() override;
    int InputDeviceCount() override;
    int32_t InputDeviceName(int device, std::string& name) override;
    int OutputDeviceCount() override;
    int32_t OutputDeviceName(int device, std::string& name) override;
    int32_t OpenInput(std::unique_ptr<TWaveIn>& handle, int device, const TWaveFormat& format,
                      TWaveCallback callback, void* instance) override;
    int32_t OpenOutput(std::unique_ptr<TWaveOut>& handle, int device, const TWaveFormat& format,
                       TWaveCallback callback, void* instance) override;

    // Streams open now (handles not yet destroyed, streams not given up).
    int OpenStreams() const { return openStreams_; }
    // Calls given up on (of any layer: PortAudio is one per process) still stuck in PortAudio.
    static int StuckCalls();

  private:
    class PaIn;
    class PaOut;
    friend class PaIn;
    friend class PaOut;

    struct Device {
        int index;  // PortAudio's device index
        std::string name;
    };
    void ReadLists();
    // The device of that number in the list; null when there is none.
    static const Device* Find(const std::vector<Device>& list, int device);
    static int32_t NameOf(const std::vector<Device>& list, int device, std::string& name);

    bool initialised_ = false;
    bool broken_ = false;  // restarting PortAudio was given up: no devices from now on
    int openStreams_ = 0;
    std::vector<Device> inputs_, outputs_;
};
