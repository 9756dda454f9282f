// The receiver's chain of a start for the throughput benchmarks, driven on the calling thread
// (TReceiver::PrepareOffline): the dongle at 145 MHz, the mode and passband given, tuned
// offsetHz above the dongle, the display at `zoom`, DC removal on (the settings default),
// volume 50 and the output queue at its target fill (the ratio control at rest). The timed
// loops call the chain itself.
#pragma once

#include <cstdint>

#include "engine/Receiver.h"

struct TBenchChain {
    static constexpr int32_t Dongle = 145000000;

    TReceiver receiver;
    TSDR& sdr = receiver.SDR;
    TSWState& sw = receiver.SW;
    TMainShared& main = receiver.Main;
    TDecimator& decimator = receiver.Decimator;
    TProcessIn* chain = nullptr;  // after Prepare

    TBenchChain(int32_t mode, int32_t passLow, int32_t passHigh, double offsetHz, int zoom) {
        receiver.PLLfreq = Dongle;
        sw.ZoomFactor = zoom;
        sw.FFTSize = 2048 * zoom;
        sw.AutoDC = true;
        sdr.Mode = mode;
        sdr.PassLow = passLow;
        sdr.PassHigh = passHigh;
        sdr.TunedFreq = Dongle + offsetHz;
        sdr.OutFill = 7;
        main.VolumeLevel = 50.0f;
    }
    // After the benchmark's own settings: the chain of a start.
    void Prepare() {
        receiver.PrepareOffline();
        chain = receiver.ProcessIn();
    }
};
