// Whole-chain throughput per mode: ProcessBlock from the 24-bit integers to the output stage on
// the same generated input, single thread, as a multiple of real time (192000 input samples/s),
// all modes measured side by side in one run. The heaviest case is ECSS with both sidebands and
// the denoiser on (two sideband demodulators, two denoiser passes, the carrier tracker's 512-tap
// filter). Each figure is the best of three passes (the machines here are shared). Also counts
// every allocation (global operator new) in the timed passes and fails if the chain allocates.
//
//   demod_bench [seconds-of-input] [zoom] [case name: only that case]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/BenchChain.h"
#include "bench/HugeSamples.h"
#include "dsp/Agc.h"
#include "dsp/Controls.h"
#include "tools/iqsignals/IqSignals.h"

namespace {
constexpr int Block = 512;
constexpr double Offset = 25000.0;

struct Case {
    const char* name;
    int32_t mode;
    bool denoiser;
    int32_t passLow, passHigh;
};

struct Rig : TBenchChain {
    Rig(const Case& c, int zoom) : TBenchChain(c.mode, c.passLow, c.passHigh, Offset, zoom) {
        sdr.DenoiserOn = c.denoiser;
        sdr.DenoiserLevel = DenoiserLevelFromProgress(310);
        sdr.PeakRadius = PeakRadiusFromProgress(550);
        sdr.SquelchThr = SquelchThresholdFromProgress(300);
        ApplyAgcSpeed(sdr, 3);
        main.EcssSideband = 0;
        // ECSS: the tracker runs and locks, but its correction of the tuned frequency is held, so
        // that the tuned offset never crosses a whole Hz and no redesign (which allocates in the
        // filter designer) falls into the timed passes.
        main.EcssHold = 1 << 30;
        Prepare();
    }
};

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}
}  // namespace

int main(int argc, char** argv) {
    const double inputSeconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int zoom = argc > 2 ? std::atoi(argv[2]) : 16;
    const long blocks = static_cast<long>(inputSeconds * 192000.0 / Block);

    // One input for all modes: an AM broadcast on the tuned frequency (which ECSS locks to), two
    // other carriers in the band and noise, as the sound card delivers it.
    using iqsignals::TIqKind;
    std::vector<iqsignals::TIqSignal> signals(4);
    signals[0].Kind = TIqKind::AM, signals[0].OffsetHz = Offset, signals[0].LevelDbfs = -30.0;
    signals[0].AudioHz = 1000.0, signals[0].Depth = 0.3;
    signals[1].Kind = TIqKind::Carrier, signals[1].OffsetHz = -41000.0,
    signals[1].LevelDbfs = -20.0;
    signals[2].Kind = TIqKind::Carrier, signals[2].OffsetHz = Offset + 3300.0,
    signals[2].LevelDbfs = -45.0;
    signals[3].Kind = TIqKind::Noise, signals[3].LevelDbfs = -60.0;
    THugeSamples inI(blocks * Block), inQ(blocks * Block);  // on huge pages: bench/HugeSamples.h
    {
        iqsignals::TIqGenerator generator(signals);
        std::vector<std::complex<float>> block(Block);
        for (long b = 0; b < blocks; ++b) {
            generator.Generate(block.data(), Block);
            iqsignals::ToIqBlocks(block.data(), Block, &inI[b * Block], &inQ[b * Block]);
        }
    }

    const Case cases[] = {
        {"front end alone (DecimateBlock)", 0, false, 220, 2800},
        {"USB", ModeUSB, false, 220, 2800},
        {"LSB", ModeLSB, false, 220, 2800},
        {"CW", ModeCW, false, 130, 250},
        {"AM", ModeAM, false, 130, 6000},
        {"FM", ModeFM, false, 180, 6000},
        {"USB + denoiser", ModeUSB, true, 220, 2800},
        {"ECSS both sidebands + denoiser", ModeECSS, true, 130, 6000},
    };
    std::printf("%.0f s of input (%ld blocks), zoom %d, best of 3 passes\n", inputSeconds, blocks,
                zoom);
    bool ok = true;
    for (const Case& c : cases) {
        if (argc > 3 && std::string(argv[3]) != c.name) continue;
        Rig rig(c, zoom);
        if (c.mode == 0) rig.sdr.Mode = ModeUSB;
        std::vector<int32_t> left(Block), right(Block);
        long locked = 0;
        const auto run = [&](long b) {
            if (c.mode == 0) return rig.chain->DecimateBlock(&inI[b * Block], &inQ[b * Block]);
            const bool produced = rig.chain->ProcessBlock(&inI[b * Block], &inQ[b * Block],
                                                          left.data(), right.data());
            locked += produced && rig.sdr.CarrierLocked;
            return produced;
        };
        for (long b = 0; b < std::min(blocks, 2000L); ++b) run(b);  // plans, designs, the lock
        double best = 1e30;
        long produced = 0, allocated = 0;
        for (int pass = 0; pass < 3; ++pass) {
            const long before = allocations.load();
            produced = 0;
            locked = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (long b = 0; b < blocks; ++b) produced += run(b);
            best = std::min(best, Seconds(t0));
            allocated += allocations.load() - before;
        }
        std::printf("%-32s %8.1f x real time  (%ld audio blocks, %ld allocations", c.name,
                    inputSeconds / best, produced, allocated);
        if (c.mode == ModeECSS) std::printf(", locked in %ld of them", locked);
        std::printf(")\n");
        ok &= allocated == 0;
    }
    if (!ok) std::printf("FAIL: the chain allocated memory per block\n");
    return ok ? 0 : 1;
}
