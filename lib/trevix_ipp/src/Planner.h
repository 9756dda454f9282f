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
// Time limit of every measured planner call, seconds: measuring every candidate takes a tenth
// of a second or more per transform on a busy machine, with no gain here beyond the noise of
// the measurement; with it the first Start on a machine plans everything in about half a
// second, and later ones take the plans from the wisdom file at once. One limit for all calls:
// FFTW's wisdom answers a plan only for the limit it was measured with.
constexpr double PlanTimeLimitSeconds = 0.02;
}  // namespace tvipp
