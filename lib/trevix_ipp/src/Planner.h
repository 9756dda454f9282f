// Internal to trevix_ipp: the one lock under which every FFTW plan is made and destroyed and the
// wisdom is imported and exported (FFTW's planner is not thread-safe; executing a plan needs no
// lock).
#pragma once

#include <fftw3.h>

#include <mutex>

namespace tvipp {
std::mutex& PlannerLock();
// Destroys the two FFTW plans (opaque pointers, either may be null) under the planner lock and
// nulls them: the fast convolution classes each hold such a pair.
void DestroyPlanPair(void*& forward, void*& inverse);
// Counts `count` planner calls made by the calling thread (planner lock held), for
// PlansMadeOnThisThread.
void NotePlansMade(int count);
// Notes that a plan was measured (planner lock held): the wisdom has grown since the wisdom file
// was read or written, so SaveWisdom has something to write.
void NoteWisdomGrown();
// True when a plan was measured since the last call (planner lock held); clears the note.
bool TakeWisdomGrown();

// A measured plan (planner lock held): make(flags) with the wisdom alone first, which answers a
// problem measured before (in this process or by the wisdom file) without measuring anything;
// only when it cannot is the plan measured, and the wisdom has grown. Either way the plan is
// the one the measuring planner would give.
template <class Make>
fftwf_plan PlanMeasured(unsigned flags, Make make) {
    if (fftwf_plan plan = make(flags | FFTW_WISDOM_ONLY)) return plan;
    NoteWisdomGrown();
    return make(flags);
}
// The time limit of a measured planner call, seconds: up to 200 ms each, which a quiet machine
// does not reach (90 to 160 ms unlimited for the filters' sizes; a time-limited plan of the
// prescaler's sizes ran up to half as fast). With the wisdom file each is measured once per
// machine, on the first Start. A plan cut short by the limit leaves FFTW's wisdom with a
// note instead of the plan, which the wisdom alone cannot answer: it is planned again at every
// start (quickly, from the note), so the limit is one that the chain's sizes complete in. (The
// 2048-point transforms measured for 20 ms, as they once were, never completed here.) The
// display's plans are not measured (Hint::Fast).
constexpr double PlanTimeLimitSeconds = 0.2;
}  // namespace tvipp
