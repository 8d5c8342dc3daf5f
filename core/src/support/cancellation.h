#pragma once
// Early stop of a long computation. The thread that runs one names a stop
// flag for a scope (StopFlagScope); the parallel maps (support/parallel.h)
// carry the flag to their workers and check it before every item, and long
// sequential loops check it with stop_if_requested(). A raised flag throws
// Cancelled, which unwinds the computation: whatever it was building is
// dropped, nothing it would have replaced is touched.
#include <atomic>
#include <exception>

namespace tarnio {

struct Cancelled : std::exception {
    const char* what() const noexcept override { return "the batched call was cancelled"; }
};

// Makes `flag` the stop flag of the work this thread runs, for the scope's
// lifetime (null: none); the previous one is restored after it.
class StopFlagScope {
public:
    explicit StopFlagScope(const std::atomic<bool>* flag);
    ~StopFlagScope();
    StopFlagScope(const StopFlagScope&) = delete;
    StopFlagScope& operator=(const StopFlagScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// The stop flag of the work this thread runs, or null outside any.
const std::atomic<bool>* current_stop_flag();

// Throws Cancelled when the flag is present and raised.
inline void stop_if_raised(const std::atomic<bool>* flag) {
    if (flag != nullptr && flag->load(std::memory_order_relaxed)) throw Cancelled();
}

// Throws Cancelled when this thread's stop flag is raised.
inline void stop_if_requested() { stop_if_raised(current_stop_flag()); }

}  // namespace tarnio
