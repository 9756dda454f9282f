// Once built, the block chain allocates nothing and makes no FFT plan, in any mode and through
// every redesign: passband drags, CW pitch and de-emphasis changes, the denoiser, ECSS locked
// and unlocked with each sideband choice, and a chain restart. Every allocation through the
// global operator new of this program is counted.
#include <gtest/gtest.h>

// The counting allocation functions, shared with the benchmarks' allocation check.
#include "bench/AllocationCounter.h"
#include "tests/support/ChainRig.h"
#include "trevix_ipp/Ipp.h"

namespace {

TEST(ChainAllocation, NoneAndNoPlanThroughEveryModeAndRedesign) {
    TChainRig rig(ModeUSB);
    const long plansBefore = tvipp::PlansMadeOnThisThread();
    const long allocationsBefore = allocations.load();
    int produced = 0;
    const auto blocks = [&](int n) {
        for (int k = 0; k < n; ++k) produced += rig.NextAudio();
    };
    for (int32_t mode : {ModeUSB, ModeAM, ModeFM, ModeLSB, ModeCW, ModeECSS}) {
        rig.SetMode(mode);
        blocks(3);
        rig.sdr.PassHigh = rig.sdr.PassHigh - 200;  // a passband drag
        rig.sw.PassbandChanged[mode] = true;
        blocks(2);
    }
    rig.SetMode(ModeCW);
    rig.sdr.CWPitch = 750.0f;
    rig.sw.PassbandChanged[ModeCW] = true;
    blocks(2);
    rig.sdr.DenoiserOn = true;
    for (int32_t mode : {ModeUSB, ModeFM}) {
        rig.SetMode(mode);
        blocks(2);
    }
    rig.sdr.DeEmphasisOn = false;
    rig.sw.PassbandChanged[ModeFM] = true;
    blocks(2);
    // ECSS on the carrier: unlocked (AM) at first, then, as the tracker locks (on and off while
    // it pulls the tuning in), the sidebands, each choice for two locked blocks.
    rig.sdr.TunedFreq = TChainRig::Dongle + 25000.0;
    rig.SetMode(ModeECSS);
    int lockedBlocks[3] = {};
    for (int32_t sideband : {1, 2, 0}) {
        rig.main.EcssSideband = sideband;
        for (int k = 0; k < 200 && lockedBlocks[sideband] < 2; ++k) {
            blocks(1);
            if (rig.sdr.CarrierLocked) ++lockedBlocks[sideband];  // this block ran locked
        }
    }
    rig.sdr.DenoiserOn = false;
    rig.sw.RestartChain = true;  // a playback pause or end
    blocks(3);
    // Read before any assertion: a failing one allocates its message.
    const long allocated = allocations.load() - allocationsBefore;
    const long planned = tvipp::PlansMadeOnThisThread() - plansBefore;

    for (int sideband = 0; sideband < 3; ++sideband) EXPECT_EQ(lockedBlocks[sideband], 2);
    EXPECT_GT(produced, 60);
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(planned, 0);
}

}  // namespace
