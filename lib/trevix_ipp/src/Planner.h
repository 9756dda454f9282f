// Internal to trevix_ipp: the one lock under which every FFTW plan is made and destroyed
// (FFTW's planner is not thread-safe; executing a plan needs no lock).
#pragma once

#include <mutex>

namespace tvipp {
std::mutex& PlannerLock();
// Destroys the two FFTW plans (opaque pointers, either may be null) under the planner lock and
// nulls them: the fast convolution classes each hold such a pair.
void DestroyPlanPair(void*& forward, void*& inverse);
// Time limit per measured plan, seconds: measuring every candidate takes seconds per size on a
// busy machine, and plans are made at every Start and zoom change.
constexpr double PlanTimeLimitSeconds = 0.02;
}  // namespace tvipp
