/*
 * Turns running CPU time counters into whole percentages for the interval between two calls, and
 * formats the status texts. The first successful reading only sets the starting point. Whenever
 * the measurement returns false, both outputs are left untouched.
 */
#include "app/CpuLoad.h"

#include <cmath>
#include <cstdio>

bool TCpuLoad::MeasureCpuLoad(int& systemLoad, int& processLoad) {
    if (times_ == nullptr) return false;
    TSystemCpuTimes system;
    TProcessCpuTimes process;
    if (!times_->SystemTimes(system) || !times_->ProcessTimes(process)) return false;
    if (!primed_) {
        primed_ = true;
        system_ = system;
        process_ = process;
        return false;
    }
    // Differences in signed 64 bits: a counter that went backwards (it cannot, but a source may
    // be replaced) gives no load rather than a huge one.
    const auto delta = [](uint64_t now, uint64_t before) {
        return static_cast<int64_t>(now - before);
    };
    const int64_t idle = delta(system.Idle, system_.Idle);
    const int64_t total = delta(system.Kernel, system_.Kernel) + delta(system.User, system_.User);
    const int64_t used =
        delta(process.Kernel, process_.Kernel) + delta(process.User, process_.User);
    // Stored before total is tested, so an empty interval still moves the starting point.
    system_ = system;
    process_ = process;
    if (total <= 0) return false;
    const double t = static_cast<double>(total);
    // Idle must be contained in Kernel + User for this to hold. With total 1000, idle 600 and used
    // 55, the loads are 40 and 6 (5.5 rounded up).
    systemLoad = static_cast<int>(std::trunc(static_cast<double>(total - idle) * 100.0 / t + 0.5));
    processLoad = static_cast<int>(std::trunc(static_cast<double>(used) * 100.0 / t + 0.5));
    return true;
}

std::string CpuLoadText(int processLoad) {
    char text[64];
    std::snprintf(text, sizeof text, "Trevix+ CPU load = %d%%", processLoad);
    return text;
}

std::string DownRatioText(double ratio) {
    char text[64];
    std::snprintf(text, sizeof text, "%6.4f", ratio);
    return text;
}
