// The handshake between the threads that change the DSP settings and the block chain: a change
// written while the chain designs a filter is not lost, and a mode click during a block does not
// mix two modes within it. The other thread's write is injected at the start of the design
// (TSDR::DesignPassbandHook), where a real one can land.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/ChainRig.h"
#include "tests/support/Spectra.h"

using tvipp::Cf32;

namespace {

using testsupport::Designed;
using testsupport::Equal;

// A drag of the passband edge, then a second one that lands while the chain designs for the
// first: after the next block the filter has the edge of the second.
TEST(RedesignHandshake, AChangeDuringTheDesignIsDesignedNext) {
    struct Case {
        const char* what;
        int32_t mode;
        // The filter the chain ends with, for the final edges.
        bool (*matches)(TChainRig& rig);
    };
    const Case cases[] = {
        {"USB", ModeUSB,
         [](TChainRig& r) {
             return Equal(r.sdr.USBFilter, Designed(ModeUSB, 2400.0 / 24000, 220.0 / 24000));
         }},
        {"LSB", ModeLSB,
         [](TChainRig& r) {
             return Equal(r.sdr.LSBFilter, Designed(ModeLSB, 2400.0 / 24000, 220.0 / 24000));
         }},
        {"AM", ModeAM,
         [](TChainRig& r) {
             return Equal(r.sdr.AMFilter, Designed(ModeAM, 2400.0 / 24000, 0.001));
         }},
        {"CW", ModeCW,
         [](TChainRig& r) {
             return Equal(r.sdr.CWFilter,
                          Designed(ModeCW, (2400.0 + 600.0) / 24000, (600.0 - 2400.0) / 24000));
         }},
        {"FM audio band-pass", ModeFM,
         [](TChainRig& r) {
             std::vector<double> taps(512);
             tvipp::FirGenBandpass(r.sdr.PassLow / 24000.0, 2400.0 / 24000, taps.data(), 512,
                                   tvipp::Window::Blackman, true);
             return std::equal(taps.begin(), taps.end(), r.sdr.FMAudioTaps.begin());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TChainRig rig(c.mode);
        ASSERT_TRUE(rig.NextAudio());  // the first block designs with the defaults
        rig.sdr.PassHigh = 2000;
        rig.sw.PassbandChanged[c.mode] = true;
        bool landed = false;
        rig.sdr.DesignPassbandHook = [&] {
            if (landed) return;
            landed = true;
            rig.sdr.PassHigh = 2400;  // the spectrum window's next drag step
            rig.sw.PassbandChanged[c.mode] = true;
        };
        ASSERT_TRUE(rig.NextAudio());
        ASSERT_TRUE(landed);
        EXPECT_TRUE(rig.sw.PassbandChanged[c.mode]) << "the second change was cleared unused";
        ASSERT_TRUE(rig.NextAudio());
        EXPECT_FALSE(rig.sw.PassbandChanged[c.mode]);
        EXPECT_TRUE(c.matches(rig)) << "the filter kept an older width";
    }
}

// Two chains fed alike; in one a mode click lands while the block designs its filter. That
// block is still the old mode's throughout: the same filter and the same audio (no FM gain for
// a sideband block, none missing for an FM one). The click takes effect at the next block.
TEST(BlockSnapshot, AModeClickDuringABlockDoesNotMixModes) {
    struct Case {
        int32_t from, to;
    };
    const Case cases[] = {{ModeUSB, ModeFM}, {ModeLSB, ModeAM}, {ModeFM, ModeUSB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        TChainRig clicked(c.from), steady(c.from);
        ASSERT_TRUE(clicked.NextAudio());
        ASSERT_TRUE(steady.NextAudio());
        clicked.sw.PassbandChanged[c.from] = true;
        steady.sw.PassbandChanged[c.from] = true;
        bool landed = false;
        clicked.sdr.DesignPassbandHook = [&] {
            if (landed) return;
            landed = true;
            clicked.SetMode(c.to);
        };
        ASSERT_TRUE(clicked.NextAudio());
        ASSERT_TRUE(steady.NextAudio());
        ASSERT_TRUE(landed);
        const auto filterOf = [](TChainRig& r, int32_t mode) -> tvipp::AlignedArray<Cf32>& {
            return mode == ModeUSB   ? r.sdr.USBFilter
                   : mode == ModeLSB ? r.sdr.LSBFilter
                   : mode == ModeFM  ? r.sdr.FMFilter
                                     : r.sdr.AMFilter;
        };
        const tvipp::AlignedArray<Cf32>& want = filterOf(steady, c.from);
        EXPECT_TRUE(std::equal(want.data(), want.data() + 2048, filterOf(clicked, c.from).data()))
            << "the filter was designed for the other mode";
        EXPECT_EQ(clicked.left, steady.left) << "the block's audio mixes the two modes";
        // The next block is the new mode's.
        ASSERT_TRUE(clicked.NextAudio());
        EXPECT_FALSE(clicked.sdr.InitPending[c.to]);
    }
}

}  // namespace
