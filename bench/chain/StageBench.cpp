// Where the front end's time goes: each stage of the chain from the 24-bit integers to the
// decimated output, timed on its own with warm caches (fastest period), in microseconds per
// prescaler period (six input blocks, 3072 samples at 192000 samples/s: 16 ms of input). The sum
// against the 26.7 us that 600 x real time allows for the period shows which stage to work on.
//
//   chain_stages [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "display/SampleWindow.h"
#include "engine/FilterTables.h"
#include "engine/Functions.h"
#include "engine/Rings.h"
#include "trevix_ipp/Ipp.h"

namespace {
using tvipp::Cf32;
constexpr int Block = 512;
constexpr int Period = 6;  // input blocks per prescaler run

// The fastest of 15 x `repetitions` periods, each timed alone, in us per period: on a shared
// machine the shortest run is the one nothing else interrupted or evicted, so it shows the
// stage's own cost most steadily (averages over many periods moved by a third between runs).
double Time(int repetitions, const std::function<void()>& period) {
    double best = 1e30;
    for (int r = 0; r < 15 * repetitions; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        period();
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, t);
    }
    return best * 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 400;
    std::vector<int32_t> i(Block * Period), q(Block * Period);
    uint32_t noise = 1;
    for (int n = 0; n < Block * Period; ++n) {
        noise = noise * 1664525u + 1013904223u;
        i[n] = static_cast<int32_t>(noise) >> 8;
        q[n] = static_cast<int32_t>(noise * 69069u) >> 8;
    }
    tvipp::AlignedArray<Cf32> combined, shifted, stageOut, finalOut, resampled;
    combined.Allocate(Block * Period);
    shifted.Allocate(Block);
    stageOut.Allocate(Block);
    finalOut.Allocate(Block);
    resampled.Allocate(2 * Block);
    TSampleWindow window;
    tvipp::ToneGenerator tone;
    Cf32 dc(0.0f, 0.0f);
    double phase = 0.0;
    tvipp::FastFirDecimC32 decim6, final;
    TDecim6Stage cascade;
    if (!decim6.Init(Decim6Table.Taps, Decim6Table.TapsLen, 6, tvipp::TapForm::OnePlusJ,
                     Block * Period) ||
        !cascade.Init(Block * Period) ||
        !final.Init(FinalTable.Taps, FinalTable.TapsLen, 1, tvipp::TapForm::OnePlusJ, Block)) {
        std::printf("FAIL: filters\n");
        return 1;
    }
    TDnSample resampler;
    resampler.SetStep(4.0 / 3.0);
    TCRing ring(TDecimator::RingCapacity);
    tvipp::ConvertToComplex(i.data(), q.data(), 1.0f / 8388608.0f, combined.data(), Block * Period);

    struct Row {
        const char* what;
        double us;
    };
    std::vector<Row> rows;
    const auto add = [&](const char* what, const std::function<void()>& f) {
        rows.push_back({what, Time(repetitions, f)});
    };
    add("(conversion alone)", [&] {
        for (int b = 0; b < Period; ++b)
            tvipp::ConvertToComplex(&i[b * Block], &q[b * Block], 1.0f / 8388608.0f,
                                    combined.data() + b * Block, Block);
    });
    add("conversion and DC blocker", [&] {
        for (int b = 0; b < Period; ++b)
            tvipp::ConvertDcBlock(&i[b * Block], &q[b * Block], 1.0f / 8388608.0f, 0.998f, dc,
                                  combined.data() + b * Block, Block);
    });
    add("sample window append", [&] {
        for (int b = 0; b < Period; ++b) window.Append(combined.data() + b * Block, Block);
    });
    add("tone and product", [&] {
        for (int b = 0; b < Period; ++b)
            tone.Mix(combined.data() + b * Block, shifted.data(), Block, 1.0, 0.9, phase);
    });
    // As in the chain, each stage writes where the next one reads.
    add("/6 stage as /2 then /3", [&] { cascade.Process(combined.data(), final.Input()); });
    add("final filter, 252 taps", [&] { final.ProcessInput(resampler.Input()); });
    add("fractional resampler",
        [&] { resampler.Process(resampler.Input(), Block, resampled.data()); });
    add("ring write and read", [&] {
        ring.Write(resampled.data(), 384);
        if (ring.Count() >= Block) ring.Read(finalOut.data(), Block);
    });
    tvipp::FirDecim2C32 half;
    tvipp::FastFirDecimC32 third;
    half.Init(Decim6FirstTaps, 12, Block * Period);
    third.Init(Decim6SecondTaps, 184, 3, tvipp::TapForm::OnePlusJ, Block * Period / 2);
    const double halfUs = Time(repetitions, [&] { half.Process(combined.data(), third.Input()); });
    const double thirdUs = Time(repetitions, [&] { third.ProcessInput(stageOut.data()); });
    std::printf("  /2: %.2f us, /3: %.2f us\n", halfUs, thirdUs);
    const double single =
        Time(repetitions, [&] { decim6.Process(combined.data(), stageOut.data()); });
    double sum = 0.0;
    for (const Row& r : rows) {
        std::printf("%-30s %7.2f us\n", r.what, r.us);
        sum += r.us;
    }
    std::printf("%-30s %7.2f us per 3072 input samples = %.0f x real time (600 x: 26.7 us)\n",
                "sum", sum, 16000.0 / sum);
    std::printf("%-30s %7.2f us (not in the sum)\n", "(/6 stage as one 378-tap filter)", single);
    return 0;
}
