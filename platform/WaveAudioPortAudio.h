// The real backend of the wave-audio layer: PortAudio (Debian's portaudio19), which reaches the
// cards through ALSA and, where one runs, the sound server through ALSA's plugins.
//
// Devices are PortAudio's, split into an input list (every device with input channels) and an
// output list (every device with output channels), numbered in PortAudio's order; the names are
// PortAudio's ("FUNcube Dongle V2.0: USB Audio (hw:1,0)" for the dongle on ALSA). The lists are
// read again when a count is asked for while no stream is open, so a card plugged in after the
// start is found by the next device search.
//
// Streams run on PortAudio's callback threads. The callbacks copy samples between the device
// and the queued buffers and set flags; the only other thing they do is call the owner's
// callback. Where an output refuses 24000 frames per second, it is opened at 48000 and every
// frame is doubled by TUpsampler2 in the callback. A stream that stops on its own (the device
// has gone away) delivers a Failed notice with WaveNoDriver.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/WaveAudio.h"

class TPortAudioWave final : public TWaveAudio {
  public:
    TPortAudioWave();
    // Every handle must be closed (destroyed) before the layer.
    ~TPortAudioWave() override;
    TPortAudioWave(const TPortAudioWave&) = delete;
    TPortAudioWave& operator=(const TPortAudioWave&) = delete;

    // False when PortAudio could not start; the layer then has no devices.
    bool Initialised() const { return initialised_; }

    int InputDeviceCount() override;
    int32_t InputDeviceName(int device, std::string& name) override;
    int OutputDeviceCount() override;
    int32_t OutputDeviceName(int device, std::string& name) override;
    int32_t OpenInput(std::unique_ptr<TWaveIn>& handle, int device, const TWaveFormat& format,
                      TWaveCallback callback, void* instance) override;
    int32_t OpenOutput(std::unique_ptr<TWaveOut>& handle, int device, const TWaveFormat& format,
                       TWaveCallback callback, void* instance) override;

    // Streams open now (handles not yet destroyed); the lists are only re-read at 0.
    int OpenStreams() const { return openStreams_; }

  private:
    class PaIn;
    class PaOut;
    friend class PaIn;
    friend class PaOut;

    struct Device {
        int index;  // PortAudio's device index
        std::string name;
    };
    void Refresh();
    void RefreshIfIdle();

    bool initialised_ = false;
    int openStreams_ = 0;
    std::chrono::steady_clock::time_point lastRefresh_{};
    std::vector<Device> inputs_, outputs_;
};
