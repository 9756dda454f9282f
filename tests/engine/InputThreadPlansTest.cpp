// The input thread makes no FFT plan in a whole run: every plan and filter a run can use is made
// by Start before the thread starts. The run goes through every mode, with passband, CW pitch
// and de-emphasis changes, a chain restart (as a playback pause makes) and a second Start; the
// planner counts the plans each thread makes, and a tap reads the input thread's count on that
// thread after every block it produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "tests/engine/RunRig.h"
#include "trevix_ipp/Ipp.h"

using namespace runrig;

namespace {

// Notes, on the input thread, how many plans that thread has made so far and in which modes it
// produced blocks.
struct PlanCountingTap : TAudioTap {
    const TSDR* sdr = nullptr;
    std::mutex m;
    long maxPlans = 0;
    long blocks = 0;
    std::vector<int32_t> modes;
    bool sawLockedEcss = false;
    void Produced(int32_t*, int32_t*, int) override {
        const long plans = tvipp::PlansMadeOnThisThread();
        std::lock_guard<std::mutex> lock(m);
        maxPlans = std::max(maxPlans, plans);
        ++blocks;
        const int32_t mode = sdr->Mode;
        if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
        if (mode == ModeECSS && sdr->CarrierLocked) sawLockedEcss = true;
    }
};

// The run rig of the other run tests, with the counting tap in place of the numbering one.
struct PlanRig : Rig {
    PlanCountingTap plans;

    PlanRig() {
        run.Links.Tap = &plans;
        plans.sdr = &sdr;
        // The rig's carrier is 12 kHz above the dongle's centre: ECSS tuned to it locks.
        sdr.TunedFreq = 145012000.0;
    }
    // The tap goes before the rig does: the run ends first.
    ~PlanRig() { run.Stop(); }
    // What the spectrum window does on a mode click: the mode, its passband, its flag.
    void SelectMode(int32_t mode, int32_t low, int32_t high) {
        sdr.Mode = mode;
        SetPassband(mode, low, high);
    }
    void SetPassband(int32_t mode, int32_t low, int32_t high) {
        sdr.PassLow = low;
        sdr.PassHigh = high;
        sw.PassbandChanged[mode] = true;
    }
};

TEST(InputThreadPlans, NoneInARunThroughEveryMode) {
    PlanRig rig;
    ASSERT_TRUE(rig.run.Start());
    double at = 0.0;
    const auto runFor = [&](double seconds) {
        at += seconds;
        ASSERT_TRUE(rig.wave.WaitUntil(at, 120000)) << "at " << at;
    };
    struct Step {
        int32_t mode, low, high;
    };
    const Step steps[] = {{ModeUSB, 220, 2800}, {ModeAM, 130, 6000},  {ModeECSS, 130, 6000},
                          {ModeFM, 180, 6000},  {ModeLSB, 220, 2800}, {ModeCW, 130, 250}};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first run" : "after Stop and Start");
        for (const Step& s : steps) {
            rig.SelectMode(s.mode, s.low, s.high);
            runFor(0.25);
            rig.SetPassband(s.mode, s.low + 50, s.high - 100);  // a drag of the passband
            runFor(0.1);
        }
        rig.sdr.CWPitch = 700.0f;  // the CW pitch dialog
        rig.sw.PassbandChanged[ModeCW] = true;
        runFor(0.1);
        rig.sdr.DenoiserOn = true;
        runFor(0.1);
        rig.SelectMode(ModeFM, 180, 6000);
        runFor(0.1);
        rig.sdr.DeEmphasisOn = !rig.sdr.DeEmphasisOn;  // the de-emphasis menu item
        rig.sw.PassbandChanged[ModeFM] = true;
        runFor(0.1);
        rig.sdr.DenoiserOn = false;
        rig.sw.RestartChain = true;  // as a playback pause restarts the chain
        rig.SelectMode(ModeECSS, 130, 6000);
        runFor(0.3);
        if (pass == 0) {
            rig.run.Stop();
            ASSERT_TRUE(rig.run.Start());
        }
    }
    rig.run.Stop();

    std::lock_guard<std::mutex> lock(rig.plans.m);
    EXPECT_GT(rig.plans.blocks, 200);
    EXPECT_EQ(rig.plans.modes.size(), 6u);
    EXPECT_TRUE(rig.plans.sawLockedEcss);  // the sideband path of ECSS ran too
    EXPECT_EQ(rig.plans.maxPlans, 0) << "plans made on the input thread";
    EXPECT_TRUE(rig.sink.Fatals().empty());
}

}  // namespace
