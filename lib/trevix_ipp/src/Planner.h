// Internal to trevix_ipp: the one lock under which every FFTW plan is made and destroyed
// (FFTW's planner is not thread-safe; executing a plan needs no lock).
#pragma once

#include <mutex>

namespace tvipp {
std::mutex& PlannerLock();
// Time limit per measured plan, seconds: measuring every candidate takes seconds per size on a
// busy machine, and plans are made at every Start and zoom change.
constexpr double PlanTimeLimitSeconds = 0.02;
}  // namespace tvipp
