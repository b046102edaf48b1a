#pragma once
// FFTW's planner keeps global state and is not thread-safe; plans are made and destroyed only
// while this lock is held. Executing a plan needs no lock.
#include <mutex>

namespace Orlane {
std::mutex &fftwPlannerLock();
}
