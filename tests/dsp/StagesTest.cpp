// The stage objects' common contract: a block cut into pieces gives the same samples as one
// call, bit for bit, and Reset brings a used stage back to what a fresh one does (state only:
// a reset demodulator keeps its plan and filter and goes on without a redesign).
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <memory>
#include <vector>

#include "DemodRig.h"
#include "dsp/Blankers.h"
#include "dsp/Demod.h"
#include "dsp/Sdr.h"

using tvipp::Cf32;

namespace {

// Impulses on a tone over noise: trips the blankers and keeps the recursive stages busy.
std::vector<Cf32> Input(int count) {
    std::vector<Cf32> x(count);
    uint32_t state = 12345u;
    for (int n = 0; n < count; ++n) {
        state = state * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.2f;
        x[n] = std::polar(1.0f, 0.05f * n) + Cf32(noise, -noise);
        if (n % 301 == 150) x[n] *= 4.0f;
    }
    return x;
}

// One stage as the test drives it: complex samples in, complex out (real stages use the real
// parts and write them back as the real parts).
struct TStageCase {
    const char* name;
    std::function<std::function<void(const Cf32*, Cf32*, int)>(bool reset)> make;
};

template <class Stage, class Run>
std::function<void(const Cf32*, Cf32*, int)> Driven(std::shared_ptr<Stage> stage, Run run) {
    return [stage, run](const Cf32* in, Cf32* out, int n) { run(*stage, in, out, n); };
}

// A real in-place stage over the real parts.
template <class Stage>
void RunReal(Stage& stage, const Cf32* in, Cf32* out, int n) {
    std::vector<float> a(n);
    for (int i = 0; i < n; ++i) a[i] = in[i].real();
    stage.Process(a.data(), n);
    for (int i = 0; i < n; ++i) out[i] = Cf32(a[i], 0.0f);
}

// A stage made fresh, or made, run over 700 other samples and Reset.
template <class Stage, class Maker, class Run>
std::function<void(const Cf32*, Cf32*, int)> Made(bool reset, Maker make, Run run) {
    auto stage = make();
    if (reset) {
        std::vector<Cf32> warm = Input(700), out(700);
        for (auto& v : warm) v *= Cf32(4.0f, 7.0f);
        run(*stage, warm.data(), out.data(), 700);
        stage->Reset();
    }
    return Driven(stage, run);
}

const TStageCase StageCases[] = {
    {"noise blanker 1",
     [](bool reset) {
         return Made<TNoiseBlanker1>(
             reset, [] { return std::make_shared<TNoiseBlanker1>(); },
             [](TNoiseBlanker1& s, const Cf32* in, Cf32* out, int n) {
                 s.Process(in, out, n, 3.3f);
             });
     }},
    {"noise blanker 2",
     [](bool reset) {
         return Made<TNoiseBlanker2>(
             reset, [] { return std::make_shared<TNoiseBlanker2>(); },
             [](TNoiseBlanker2& s, const Cf32* in, Cf32* out, int n) {
                 s.Process(in, out, n, 1.8f);
             });
     }},
    {"CW peak",
     [](bool reset) {
         return Made<TCwPeak>(
             reset,
             [] {
                 auto s = std::make_shared<TCwPeak>(24000.0);
                 s->Design(600.0, 0.9745);
                 return s;
             },
             RunReal<TCwPeak>);
     }},
    {"AGC",
     [](bool reset) {
         return Made<TAgc>(
             reset, [] { return std::make_shared<TAgc>(0.02f, 1.5f); },
             [](TAgc& s, const Cf32* in, Cf32* out, int n) {
                 std::vector<float> m(n), d(n);
                 for (int i = 0; i < n; ++i) m[i] = std::abs(in[i]), d[i] = in[i].real();
                 s.Process(m.data(), d.data(), d.data(), n, 0.01f, 0, 0.999f);
                 for (int i = 0; i < n; ++i) out[i] = Cf32(d[i], 0.0f);
             });
     }},
    {"de-emphasis",
     [](bool reset) {
         return Made<TDeEmphasis>(
             reset, [] { return std::make_shared<TDeEmphasis>(); }, RunReal<TDeEmphasis>);
     }},
    {"post low-pass",
     [](bool reset) {
         return Made<TPostLowpass>(
             reset,
             [] {
                 auto s = std::make_shared<TPostLowpass>();
                 s->SetCutoff(2800.0 / 24000.0);
                 return s;
             },
             RunReal<TPostLowpass>);
     }},
};

TEST(Stages, PiecesEqualOneCallAndResetEqualsFresh) {
    const std::vector<Cf32> x = Input(1024);
    for (const TStageCase& c : StageCases) {
        SCOPED_TRACE(c.name);
        std::vector<Cf32> whole(1024), pieces(1024), reset(1024);
        c.make(false)(x.data(), whole.data(), 1024);
        const auto cut = c.make(false);
        int at = 0;
        for (const int n : {1, 7, 0, 100, 404, 512}) {
            cut(x.data() + at, pieces.data() + at, n);
            at += n;
        }
        ASSERT_EQ(at, 1024);
        c.make(true)(x.data(), reset.data(), 1024);
        for (int n = 0; n < 1024; ++n) {
            ASSERT_EQ(pieces[n], whole[n]) << n;
            ASSERT_EQ(reset[n], whole[n]) << n;
        }
    }
}

TEST(Stages, CarrierTrackerResetEqualsFresh) {
    Relaxed<float> usedError{0.0f}, freshError{0.0f};
    Relaxed<bool> usedLocked{false}, freshLocked{false};
    TCarrierTracker used(24000.0, 1200.0, 24.0, usedError, usedLocked);
    TCarrierTracker fresh(24000.0, 1200.0, 24.0, freshError, freshLocked);
    for (long b = 0; b < 8; ++b) used.Process(ModeECSS, TDemodRig::Tone(3.0, 0.5, b).data());
    used.Reset();
    usedError = 0.0f;
    usedLocked = false;
    for (long b = 0; b < 12; ++b) {
        const auto x = TDemodRig::Tone(-7.0, 0.5, 100 + b);
        used.Process(ModeECSS, x.data());
        fresh.Process(ModeECSS, x.data());
        ASSERT_EQ(usedError.load(), freshError.load()) << b;
        ASSERT_EQ(usedLocked.load(), freshLocked.load()) << b;
    }
}

// A demodulator run on other blocks and Reset gives, from then on, the audio of a fresh one fed
// the same spectra: its plan and filter kept, its AGC, S-meter feed and memories cleared.
TEST(Stages, DemodulatorResetEqualsFresh) {
    struct Case {
        const char* name;
        int32_t mode;
        std::function<void(TSDR&)> reset;
    };
    const Case cases[] = {
        {"USB", ModeUSB, [](TSDR& s) { s.DemodUSB.Reset(); }},
        {"LSB", ModeLSB, [](TSDR& s) { s.DemodLSB.Reset(); }},
        {"CW", ModeCW, [](TSDR& s) { s.DemodCW.Reset(); }},
        {"AM", ModeAM,
         [](TSDR& s) {
             s.DemodAM.Reset();
             s.PostLowpass.Reset();
         }},
        {"FM", ModeFM, [](TSDR& s) { s.DemodFM.Reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDemodRig used(c.mode), fresh(c.mode);
        const auto spectrum = [&](long b) {
            std::vector<Cf32> x = TDemodRig::Noise(0.01, b);
            const std::vector<Cf32> t = TDemodRig::Tone(900.0, 0.3 + 0.05 * (b % 5), b);
            for (int n = 0; n < 512; ++n) x[n] += t[n];
            tvipp::Copy(used.history.data() + 512, used.history.data(), 1536);
            tvipp::Copy(x.data(), used.history.data() + 1536, 512);
            used.fft.Forward(used.history.data(), used.bins.data());
            return std::vector<Cf32>(used.bins.data(), used.bins.data() + 2048);
        };
        const auto run = [](TDemodRig& rig, std::vector<Cf32> bins) {
            return DemodulateBlock(rig.sdr, rig.context, rig.sdr.Mode, bins.data(),
                                   rig.audio.data());
        };
        for (long b = 0; b < 20; ++b) ASSERT_TRUE(run(used, spectrum(b)));
        c.reset(used.sdr);
        for (long b = 20; b < 30; ++b) {
            const std::vector<Cf32> bins = spectrum(b);
            ASSERT_TRUE(run(used, bins));
            ASSERT_TRUE(run(fresh, bins));
            for (int n = 0; n < 512; ++n) ASSERT_EQ(used.audio[n], fresh.audio[n]) << b << " " << n;
        }
    }
}

}  // namespace
