#include <unistd.h>

#include <csignal>
#include <iostream>
#include <memory>

#include "dongle/Fcdstuff.h"
#include "platform/Hid.h"
#include "platform/ProgramFolder.h"
#include "platform/WaveAudioPortAudio.h"
#include "platform/WaveAudioSim.h"
#include "tools/trevix-listen/ListenTool.h"
#include "trevix_ipp/Ipp.h"

namespace {
// Set by Ctrl-C (and SIGTERM); the run loop looks at it every 20 ms and stops the run, which
// takes at most a second or so even when the sound system does not answer. A second signal ends
// the program at once.
volatile std::sig_atomic_t interruptedBySignal = 0;
extern "C" void OnSignal(int signal) {
    if (interruptedBySignal != 0) _exit(128 + signal);
    interruptedBySignal = 1;
}
}  // namespace

int main(int argc, char** argv) {
    TListenOptions options;
    std::string error;
    if (!ParseListenOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "trevix-listen: " << error << '\n' << ListenUsage;
        return 2;
    }
    if (options.Help) {
        std::cout << ListenUsage;
        return 0;
    }
    // FFT plans measured by an earlier run come from the program folder's wisdom file (Start saves
    // it).
    tvipp::UseWisdomFile(ProgramWisdomFile());
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    auto interrupted = [] { return interruptedBySignal != 0; };

    if (options.Simulate) {
        TSimWaveAudio::TOptions clock;
        clock.Speed = 1.0;  // as fast as real devices
        TSimWaveAudio wave(clock);
        const double carrier =
            options.TuneHz + 1000.0 - ListenCentreHz(options.TuneHz, options.Mode);
        wave.AddInputDevice({"FUNcube Dongle V2.0: USB Audio (simulated)",
                             std::make_shared<TSimToneSignal>(carrier, 3000.0), 0.0});
        wave.AddOutputDevice({"Simulated card", 0.0, 0});
        return RunListen(options, wave, nullptr, std::cout, std::cerr, interrupted);
    }

    TPortAudioWave wave;
    if (!wave.Initialised()) {
        std::cerr << "trevix-listen: the sound system (PortAudio) could not start\n";
        return 1;
    }
    HidapiLayer hid;
    SystemHidClock clock;
    TFCD fcd(hid, clock);
    std::string text;
    if (!fcd.Open(text)) std::cerr << "trevix-listen: " << text << "; the dongle is not tuned\n";
    return RunListen(options, wave, fcd.IsOpen ? &fcd : nullptr, std::cout, std::cerr, interrupted);
}
