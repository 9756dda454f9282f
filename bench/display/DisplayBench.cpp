// The display FFT thread's cost.
//
// BM_Frame: CPU time of one frame (ComputeSpectrum on a suspended TProcessFF1: copy, window,
// fold, FFT, magnitudes, averages, traces, peak, noise floor, waterfall line) per zoom and plot
// width, with that time as a share of one core at the fastest period (4 ms) and at the default
// one (35 ms).
// BM_Thread: the real thread for a few seconds at a chosen period beside an input thread that
// appends 512-sample blocks at the real rate (one per 2.67 ms); the display thread's own CPU
// clock against the wall clock gives its share of one core. With running 0 the receiver is
// stopped, so the thread only wakes and waits: the cost of the wake-ups alone.
// BM_Fft32768: the largest FFT alone, back to back and after a 4 ms sleep each.
//
//   display_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "display/ProcessFF1.h"

namespace {

using tvipp::Cf32;

// The plot sizes measured: the window as designed (835 x 351) and a wide one.
int PlotHeight(int width) { return width > 835 ? 600 : 351; }

struct Rig {
    TSDR sdr;
    TSWState sw{sdr};
    Relaxed<bool> running{true};
    Relaxed<float> avgSpecOffset{10.0f};
    uint32_t noise = 12345;

    Rig(int zoom, int width) {
        sw.ZoomFactor = zoom;
        sw.FFTSize = 2048 * zoom;
        sw.DbReference = 1024.0f * zoom;
        sw.FirstBin = -1024;
        sw.WF1Width = width;
        sw.PlotRect.Set(TRect{0, 0, width, PlotHeight(width)});
        sw.PassbandRect.Set(TRect{width / 2 - 20, 0, width / 2 + 20, PlotHeight(width)});
        sw.CreateWaterfallBitmap(width, PlotHeight(width));
    }
    TDisplayLinks Links() { return TDisplayLinks{sdr, sw, running, avgSpecOffset}; }

    // One block of received band: three carriers over noise, a few hundredths of full scale.
    void MakeBlock(std::vector<Cf32>& block, long& n) {
        for (Cf32& v : block) {
            noise = noise * 1664525u + 1013904223u;
            const float u = static_cast<int32_t>(noise) * (0.01f / 2147483648.0f);
            const double t = static_cast<double>(n++);
            v = Cf32(u, -u) + std::polar(0.05f, float(std::fmod(t * 0.013, 1.0) * 6.2831853)) +
                std::polar(0.01f, float(std::fmod(t * -0.21, 1.0) * 6.2831853)) +
                std::polar(0.002f, float(std::fmod(t * 0.37, 1.0) * 6.2831853));
        }
    }
    void Fill(int count) {
        std::vector<Cf32> block(512);
        long n = 0;
        for (int done = 0; done < count; done += 512) {
            MakeBlock(block, n);
            std::lock_guard<TCriticalSection> lock(sw.SampleWindowLock);
            sw.SampleWindow.Append(block.data(), 512);
        }
    }
};

void BM_Frame(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0)), width = static_cast<int>(state.range(1));
    Rig rig(zoom, width);
    TProcessFF1 ff1(rig.Links(), TProcessFF1::TStart::Suspended);
    ff1.ComputeSpectrum();  // builds the plan and the window, clears the sample window
    rig.Fill(TSampleWindow::Capacity);
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    for (auto _ : state) {
        if (!ff1.ComputeSpectrum()) state.SkipWithError("no frame");
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double cpuPerFrame =
        ((cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9) / state.iterations();
    state.counters["core_pct_at_4ms"] = 100.0 * cpuPerFrame / 0.004;
    state.counters["core_pct_at_35ms"] = 100.0 * cpuPerFrame / 0.035;
}

// Share of one core: the display thread's CPU time over the wall time of the run, in %.
void BM_Thread(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0)), width = static_cast<int>(state.range(1));
    const int periodMs = static_cast<int>(state.range(2));
    const bool running = state.range(3) != 0;
    const double seconds = 4.0;
    for (auto _ : state) {
        Rig rig(zoom, width);
        rig.sw.WF1SpeedPosition = TSWState::WF1SpeedMax + 4 - periodMs;
        rig.running = running;  // stopped: the thread only wakes and waits again
        std::atomic<bool> feeding{true};
        std::thread input([&] {
            std::vector<Cf32> block(512);
            long n = 0;
            auto next = std::chrono::steady_clock::now();
            while (feeding.load()) {
                rig.MakeBlock(block, n);
                {
                    std::lock_guard<TCriticalSection> lock(rig.sw.SampleWindowLock);
                    rig.sw.SampleWindow.Append(block.data(), 512);
                }
                next += std::chrono::microseconds(2667);
                std::this_thread::sleep_until(next);
            }
        });
        auto ff1 = std::make_unique<TProcessFF1>(rig.Links());
        clockid_t clock;
        pthread_getcpuclockid(ff1->NativeHandle(), &clock);
        // Skip the first frames (plan, window and the refill after the clear).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        timespec cpu0{}, cpu1{};
        clock_gettime(clock, &cpu0);
        const int64_t frames0 = ff1->Frames;
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        clock_gettime(clock, &cpu1);
        const int64_t frames1 = ff1->Frames;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        ff1.reset();
        feeding = false;
        input.join();

        const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
        state.SetIterationTime(wall);
        state.counters["core_pct"] = 100.0 * cpu / wall;
        state.counters["frames_per_s"] = (frames1 - frames0) / wall;
        state.counters["cpu_us_per_frame"] =
            frames1 > frames0 ? 1e6 * cpu / (frames1 - frames0) : 0.0;
    }
}

// The 32768-point forward FFT alone, as the display thread makes it (fast plan, out of place,
// aligned arrays), back to back and after a 4 ms sleep before each transform: what a periodic
// thread pays for finding its data and code out of the caches.
void BM_Fft32768(benchmark::State& state) {
    const auto pause = std::chrono::microseconds(state.range(0));
    tvipp::FftPlan plan;
    if (!plan.Create(15, tvipp::FftPlan::Hint::Fast)) state.SkipWithError("no plan");
    tvipp::AlignedArray<Cf32> in(32768), out(32768);
    for (int i = 0; i < 32768; ++i) in[i] = Cf32(float(i % 7), float(i % 3));
    double cpu = 0.0;
    for (auto _ : state) {
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        timespec c0{}, c1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        plan.Forward(in.data(), out.data());
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        cpu += (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) * 1e-9;
        benchmark::ClobberMemory();
    }
    state.counters["fft_cpu_us"] = 1e6 * cpu / state.iterations();
}

}  // namespace

BENCHMARK(BM_Frame)
    ->ArgNames({"zoom", "width"})
    ->ArgsProduct({{1, 4, 16}, {835, 2048}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Thread)
    ->ArgNames({"zoom", "width", "period_ms", "running"})
    ->Args({1, 835, 4, 0})
    ->Args({1, 835, 35, 1})
    ->Args({1, 2048, 35, 1})
    ->Args({1, 835, 4, 1})
    ->Args({4, 835, 4, 1})
    ->Args({4, 2048, 4, 1})
    ->Args({16, 835, 4, 1})
    ->Args({16, 2048, 4, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Fft32768)
    ->ArgName("sleep_us")
    ->Arg(0)
    ->Arg(4000)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
