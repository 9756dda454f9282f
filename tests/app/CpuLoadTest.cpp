// The CPU-load arithmetic of the main window's HourTimer and the /proc/stat reading under it.
#include <gtest/gtest.h>

#include <fstream>

#include "app/CpuLoad.h"
#include "platform/CpuTimes.h"
#include "tests/support/TempFolder.h"

namespace {

// At 100 ticks a second one tick is 10 ms, or 100000 units of 100 ns, so user and nice give 12
// ticks = 1200000 units. The two guest columns are not added, because the kernel already counts
// them in user and nice.
TEST(ProcStat, FirstCpuLineInHundredNanosecondUnits) {
    // user nice system idle iowait irq softirq steal guest guest_nice, at 100 ticks a second
    TSystemCpuTimes t;
    ASSERT_TRUE(ParseProcStat("cpu  10 2 3 40 5 6 7 8 9 9\ncpu0 1 1 1 1 1 1 1 1 1 1\n", 100, t));
    EXPECT_EQ(t.User, (10u + 2u) * 100000u);
    EXPECT_EQ(t.Idle, (40u + 5u) * 100000u);
    EXPECT_EQ(t.Kernel, (3u + 6u + 7u + 8u + 40u + 5u) * 100000u);  // idle included
    // Old kernels list only four numbers.
    ASSERT_TRUE(ParseProcStat("cpu 1 2 3 4\n", 100, t));
    // Columns that are missing count as 0, so idle is the fourth number alone.
    EXPECT_EQ(t.Idle, 4u * 100000u);
    // Refused are an empty text, a single core's line, a line with fewer than four numbers and
    // another keyword.
    for (const char* bad : {"", "cpu0 1 2 3 4\n", "cpu 1 2 3\n", "intr 1 2 3 4\n"}) {
        EXPECT_FALSE(ParseProcStat(bad, 100, t)) << bad;
    }
    // A tick rate of 0 gives no unit to convert with, so the reading is refused.
    EXPECT_FALSE(ParseProcStat("cpu 1 2 3 4\n", 0, t));
}

TEST(ProcStat, RealSourcesAnswer) {
    TProcCpuTimes times;
    TSystemCpuTimes s;
    TProcessCpuTimes p;
    EXPECT_TRUE(times.SystemTimes(s));
    EXPECT_GE(s.Kernel, s.Idle);
    EXPECT_TRUE(times.ProcessTimes(p));
    testsupport::TempFolder folder;
    TProcCpuTimes missing(folder / "no-such-stat");
    EXPECT_FALSE(missing.SystemTimes(s));
}

// The system times stand in the order idle, kernel, user, and kernel includes idle. In the first
// case the total is 800 + 200 = 1000, of which 750 is idle, so 25 % is busy; the process has 60 +
// 40 = 100, or 10 %.
struct LoadCase {
    const char* name;
    TSystemCpuTimes system;  // the second reading (the first is all zero)
    TProcessCpuTimes process;
    bool ok;
    int systemLoad, processLoad;
};

TEST(CpuLoad, FromTheSecondReadingOn) {
    const LoadCase cases[] = {
        {"a quarter busy, a tenth ours", {750, 800, 200}, {60, 40}, true, 25, 10},
        {"rounded half up", {995, 1000, 0}, {5, 0}, true, 1, 1},  // 0.5 % each
        {"all idle", {1000, 1000, 0}, {0, 0}, true, 0, 0},
        {"no time passed", {0, 0, 0}, {0, 0}, false, 0, 0},
    };
    // Each case needs a fresh TCpuLoad, because the object keeps the previous reading to subtract
    // from the next.
    for (const LoadCase& c : cases) {
        TFixedCpuTimes times;
        TCpuLoad load(&times);
        int sys = -1, proc = -1;
        EXPECT_FALSE(load.MeasureCpuLoad(sys, proc)) << c.name << ": the first only primes";
        times.System = c.system;
        times.Process = c.process;
        EXPECT_EQ(load.MeasureCpuLoad(sys, proc), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(sys, c.systemLoad) << c.name;
            EXPECT_EQ(proc, c.processLoad) << c.name;
        }
    }
}

TEST(CpuLoad, FailsWithoutASourceOrWhenAReadFails) {
    int sys = 0, proc = 0;
    TCpuLoad none(nullptr);
    EXPECT_FALSE(none.MeasureCpuLoad(sys, proc));
    EXPECT_FALSE(none.MeasureCpuLoad(sys, proc));
    TFixedCpuTimes times;
    TCpuLoad load(&times);
    times.ProcessFails = true;
    EXPECT_FALSE(load.MeasureCpuLoad(sys, proc));
    times.ProcessFails = false;
    EXPECT_FALSE(load.MeasureCpuLoad(sys, proc));  // a failed read did not prime it
    times.System = {10, 20, 20};
    EXPECT_TRUE(load.MeasureCpuLoad(sys, proc));
    // Total 20 + 20 = 40 with 10 idle, so 30 of 40 is busy.
    EXPECT_EQ(sys, 75);
}

TEST(CpuLoad, Texts) {
    EXPECT_EQ(CpuLoadText(7), "Trevix+ CPU load = 7%");
    EXPECT_EQ(DownRatioText(1.0), "1.0000");
    EXPECT_EQ(DownRatioText(0.99123456), "0.9912");
}

}  // namespace
