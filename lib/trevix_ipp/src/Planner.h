// Internal to trevix_ipp: the one lock under which every FFTW plan is made and destroyed and the
// wisdom is imported and exported (FFTW's planner is not thread-safe; executing a plan needs no
// lock).
#pragma once

#include <mutex>

namespace tvipp {
std::mutex& PlannerLock();
// Destroys the two FFTW plans (opaque pointers, either may be null) under the planner lock and
// nulls them: the fast convolution classes each hold such a pair.
void DestroyPlanPair(void*& forward, void*& inverse);
// Counts `count` planner calls made by the calling thread (planner lock held), for
// PlansMadeOnThisThread.
void NotePlansMade(int count);
// Time limits of the measured planner calls, seconds. FftPlan's plans (the demodulators' at
// every Start, the display's at every zoom change) measure for at most 20 ms each: measuring
// every candidate takes a tenth of a second per transform on a busy machine, with no gain here
// beyond the noise. The filters' and the real transform's plans run on every block for the
// program's life and are made once: up to 200 ms each, which a quiet machine does not reach
// (90 to 160 ms unlimited) and a time-limited plan of the prescaler's sizes ran up to half as
// fast. With the wisdom file either is measured once per machine, on the first Start.
constexpr double PlanTimeLimitSeconds = 0.02;
constexpr double FilterPlanTimeLimitSeconds = 0.2;
}  // namespace tvipp
