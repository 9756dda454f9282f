// The main window's CPU load: MeasureCpuLoad compares the machine's and the process's CPU times
// with the readings of the previous call (one second earlier, on HourTimer).
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/CpuTimes.h"

class TCpuLoad {
  public:
    // times: nullptr when the system offers no CPU times (the load is then never shown);
    // otherwise it outlives this object.
    explicit TCpuLoad(TCpuTimes* times) : times_(times) {}

    // Reads the times. Fails without a source or when a read fails; on the first successful
    // read it only stores the readings and fails. Otherwise, with the differences to the stored
    // readings (which it then replaces): total = Δkernel + Δuser of the machine (its kernel time
    // includes idle); fails when total is 0; systemLoad = trunc((total - Δidle) x 100 / total +
    // 0.5), processLoad = trunc((Δprocess kernel + Δprocess user) x 100 / total + 0.5), both in
    // percent of the whole machine.
    bool MeasureCpuLoad(int& systemLoad, int& processLoad);

  private:
    TCpuTimes* times_;
    bool primed_ = false;
    TSystemCpuTimes system_;
    TProcessCpuTimes process_;
};

// "Trevix+ CPU load = %d%%" (the advanced window's LCPU) and the final resampling ratio as
// "%6.4f" (its LDownRatio).
std::string CpuLoadText(int processLoad);
std::string DownRatioText(double ratio);
