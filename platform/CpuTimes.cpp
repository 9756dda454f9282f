/*
 * Reports system-wide and per-process CPU times, both in 100 ns units. System times are parsed
 * from the text of a stat file, process times come from getrusage, and a fixed variant hands back
 * preset values. A false return leaves the caller's times untouched.
 */
#include "platform/CpuTimes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
constexpr uint64_t UnitsPerSecond = 10000000;  // 100 ns
constexpr uint64_t UnitsPerMicrosecond = 10;

uint64_t TimevalUnits(const timeval& t) {
    return static_cast<uint64_t>(t.tv_sec) * UnitsPerSecond +
           static_cast<uint64_t>(t.tv_usec) * UnitsPerMicrosecond;
}
}  // namespace

bool ParseProcStat(const std::string& text, long ticksPerSecond, TSystemCpuTimes& times) {
    if (ticksPerSecond <= 0) return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The space after "cpu" skips per-core lines such as "cpu0", so just the aggregate line
        // counts.
        if (line.rfind("cpu ", 0) != 0) continue;
        // user nice system idle iowait irq softirq steal (guest times are inside user and nice)
        std::vector<uint64_t> f;
        const char* p = line.c_str() + 4;
        for (;;) {
            while (*p == ' ') ++p;
            if (*p < '0' || *p > '9') break;
            char* end = nullptr;
            f.push_back(std::strtoull(p, &end, 10));
            p = end;
        }
        if (f.size() < 4) return false;
        // Columns absent after the first four count as zero.
        f.resize(8, 0);
        const uint64_t unitsPerTick = UnitsPerSecond / static_cast<uint64_t>(ticksPerSecond);
        const uint64_t idle = f[3] + f[4];
        times.Idle = idle * unitsPerTick;
        times.User = (f[0] + f[1]) * unitsPerTick;
        // Kernel includes idle, so Kernel + User is the total and subtracting Idle gives busy
        // time. At 100 ticks/s, "cpu 10 0 5 80 5" gives User 1000000, Idle 8500000, Kernel
        // 9000000.
        times.Kernel = (f[2] + f[5] + f[6] + f[7] + idle) * unitsPerTick;
        return true;
    }
    return false;
}

// If sysconf fails it returns -1, which ParseProcStat rejects.
TProcCpuTimes::TProcCpuTimes(std::string statPath)
    : statPath_(std::move(statPath)), ticksPerSecond_(::sysconf(_SC_CLK_TCK)) {}

bool TProcCpuTimes::SystemTimes(TSystemCpuTimes& times) {
    std::ifstream file(statPath_);
    if (!file) return false;
    std::ostringstream text;
    text << file.rdbuf();
    return ParseProcStat(text.str(), ticksPerSecond_, times);
}

bool TProcCpuTimes::ProcessTimes(TProcessCpuTimes& times) {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return false;
    times.Kernel = TimevalUnits(usage.ru_stime);
    times.User = TimevalUnits(usage.ru_utime);
    return true;
}

bool TFixedCpuTimes::SystemTimes(TSystemCpuTimes& times) {
    // Counted before the failure check, so failed reads are included.
    ++SystemReads;
    if (SystemFails) return false;
    times = System;
    return true;
}

bool TFixedCpuTimes::ProcessTimes(TProcessCpuTimes& times) {
    ++ProcessReads;
    if (ProcessFails) return false;
    times = Process;
    return true;
}
