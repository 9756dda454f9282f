// The "time and CPU" layer: the machine's and this process's CPU times, for the main window's
// load display.
//
// Times are in 100 ns units, summed over all processors. The system's kernel time includes its
// idle time (as the load formula expects): kernel = system + interrupts + steal + idle + iowait,
// user = user + nice, idle = idle + iowait.
//
// Two backends, chosen in code: TProcCpuTimes reads /proc/stat (the machine) and getrusage (this
// process); TFixedCpuTimes returns what a test set.
//
// Threads: a backend is used by one thread at a time (the GUI thread in the program).
#pragma once

#include <cstdint>
#include <string>

struct TSystemCpuTimes {
    uint64_t Idle = 0;
    uint64_t Kernel = 0;  // idle included
    uint64_t User = 0;
};

struct TProcessCpuTimes {
    uint64_t Kernel = 0;
    uint64_t User = 0;
};

class TCpuTimes {
  public:
    virtual ~TCpuTimes() = default;
    // False when the times cannot be read (no such source on this system, a read error).
    virtual bool SystemTimes(TSystemCpuTimes& times) = 0;
    virtual bool ProcessTimes(TProcessCpuTimes& times) = 0;
};

// The machine's times from the first ("cpu ") line of a /proc/stat text; false when the line is
// missing or has fewer than four numbers. ticksPerSecond: USER_HZ (sysconf(_SC_CLK_TCK)).
bool ParseProcStat(const std::string& text, long ticksPerSecond, TSystemCpuTimes& times);

class TProcCpuTimes final : public TCpuTimes {
  public:
    // statPath: where the machine's times are read ("/proc/stat"; tests give another file).
    explicit TProcCpuTimes(std::string statPath = "/proc/stat");
    bool SystemTimes(TSystemCpuTimes& times) override;
    bool ProcessTimes(TProcessCpuTimes& times) override;

  private:
    std::string statPath_;
    long ticksPerSecond_;
};

// A fixed clock: the times are what the test set; a source can be made to fail.
class TFixedCpuTimes final : public TCpuTimes {
  public:
    bool SystemTimes(TSystemCpuTimes& times) override;
    bool ProcessTimes(TProcessCpuTimes& times) override;

    TSystemCpuTimes System;
    TProcessCpuTimes Process;
    bool SystemFails = false;
    bool ProcessFails = false;
    int SystemReads = 0;
    int ProcessReads = 0;
};
