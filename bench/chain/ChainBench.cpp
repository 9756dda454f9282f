// Whole-chain throughput: ProcessBlock on 60 s of generated input (11 520 000 samples at 192000
// samples/s), single thread, as a multiple of real time; once for the decimation alone and once
// for the chain as far as it is built. Also checks that the chain allocates nothing per block in
// steady state (global operator new is counted), and fails if it does.
//
//   chain_bench [seconds-of-input] [zoom]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/AllocationCounter.h"
#include "bench/BenchChain.h"
#include "bench/HugeSamples.h"
#include "display/SWF.h"
#include "engine/ProcessIn.h"

namespace {
using tvipp::Cf32;
constexpr int Block = 512;
constexpr double InputRate = 192000.0;

// 60 s of input, generated up front so that making it costs nothing in the timed loops: three
// carriers and uniform noise at 24-bit scale (16-bit samples shifted left by 8), as the sound
// card delivers them; on huge pages (bench/HugeSamples.h).
struct Input {
    THugeSamples i, q;
    explicit Input(long samples) : i(samples), q(samples) {
        tvipp::ToneGenerator tones[3];
        const double freqs[3] = {-41000.0, 1200.0, 7300.0};
        double phases[3] = {0.0, 1.0, 2.0};
        std::vector<Cf32> tone(Block);
        uint32_t noise = 12345;
        for (long start = 0; start < samples; start += Block) {
            std::vector<double> re(Block, 0.0), im(Block, 0.0);
            for (int t = 0; t < 3; ++t) {
                tones[t].Generate(tone.data(), Block, 6000.0, freqs[t] / InputRate, phases[t]);
                for (int n = 0; n < Block; ++n) re[n] += tone[n].real(), im[n] += tone[n].imag();
            }
            for (int n = 0; n < Block && start + n < samples; ++n) {
                noise = noise * 1664525u + 1013904223u;
                const double u = static_cast<int32_t>(noise) * (500.0 / 2147483648.0);
                i[start + n] = static_cast<int32_t>(std::lround(re[n] + u)) * 256;
                q[start + n] = static_cast<int32_t>(std::lround(im[n] - u)) * 256;
            }
        }
    }
};

// USB on a carrier 1200 Hz above the dongle.
struct Rig : TBenchChain {
    explicit Rig(int zoom) : TBenchChain(ModeUSB, 300, 2700, 1200.0, zoom) { Prepare(); }
};

double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}
}  // namespace

int main(int argc, char** argv) {
    const double inputSeconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int zoom = argc > 2 ? std::atoi(argv[2]) : 16;
    const long blocks = static_cast<long>(inputSeconds * InputRate / Block);
    Input input(blocks * Block);
    bool ok = true;

    {  // Decimation alone: shifted blocks straight into Decimate (which may overwrite its
       // input, hence the block copy, as in the chain).
        Rig rig(zoom);
        std::vector<Cf32> shifted(input.i.size()), block(Block), out(Block);
        for (size_t n = 0; n < shifted.size(); ++n) {
            shifted[n] = Cf32(input.i[n] * 1.1920929e-7f, input.q[n] * 1.1920929e-7f);
        }
        for (long b = 0; b < 64; ++b) {
            std::copy_n(&shifted[b * Block], Block, block.data());
            rig.decimator.Decimate(block.data(), out.data());
            rig.sw.RestartChain = false;
        }
        const long before = allocations.load();
        long produced = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (long b = 0; b < blocks; ++b) {
            std::copy_n(&shifted[b * Block], Block, block.data());
            produced += rig.decimator.Decimate(block.data(), out.data());
        }
        const double t = Seconds(t0);
        const long allocated = allocations.load() - before;
        std::printf(
            "decimation alone:         %8.1f x real time  (%ld blocks in, %ld out, %ld "
            "allocations)\n",
            inputSeconds / t, blocks, produced, allocated);
        ok &= allocated == 0;
    }

    // The chain, from the 24-bit integers to the decimated block, then all of ProcessBlock (with
    // the demodulation FFT, the demodulators as far as they exist and the output stage). Each
    // figure is the best of three passes over the input: the machines here are shared.
    // Twice: with every block read from the 60 s of input (each input byte comes from main
    // memory, 184 MB of it), and as a running receiver gets them, from the sound layer's 64
    // input buffers (256 KB, reused in turn: here the first 64 blocks of the input, again and
    // again).
    for (int variant = 0; variant < 4; ++variant) {
        const bool whole = variant % 2 == 1, buffers = variant >= 2;
        Rig rig(zoom);
        std::vector<int32_t> left(Block), right(Block);
        const auto run = [&](long b) {
            const long at = (buffers ? b % 64 : b) * Block;
            return whole ? rig.chain->ProcessBlock(&input.i[at], &input.q[at], left.data(),
                                                   right.data())
                         : rig.chain->DecimateBlock(&input.i[at], &input.q[at]);
        };
        for (long b = 0; b < 64; ++b) run(b);
        double best = 1e30;
        long produced = 0, allocated = 0;
        for (int pass = 0; pass < 3; ++pass) {
            const long before = allocations.load();
            produced = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (long b = 0; b < blocks; ++b) produced += run(b);
            best = std::min(best, Seconds(t0));
            allocated += allocations.load() - before;
        }
        std::printf("%s%s %8.1f x real time  (%ld blocks in, %ld out, %ld allocations, zoom %d)\n",
                    whole ? "ProcessBlock, all:       " : "conversion to decimation:",
                    buffers ? " [64 buffers]" : " [60 s]     ", inputSeconds / best, blocks,
                    produced, allocated, zoom);
        ok &= allocated == 0;
    }
    if (!ok) std::printf("FAIL: the chain allocated memory per block\n");
    return ok ? 0 : 1;
}
