#pragma once
// Early stop of a batched call. The thread that waits for the call raises
// the call's flag (on Ctrl-C); the workers see it in their progress tick,
// once per finished origin, and before every item of a parallel map
// (support/cancellation.h), and stop by throwing Cancelled, which unwinds
// the parallel loop. No worker ever calls into Python for this.
#include <atomic>

#include "support/cancellation.h"
#include "support/progress.h"

namespace tarnio::workers {

using Cancelled = tarnio::Cancelled;

// Makes `flag` the cancellation flag of the batched call that this thread
// runs, for the scope's lifetime (progress tickers built meanwhile poll it).
class CancellationScope {
public:
    explicit CancellationScope(const std::atomic<bool>& flag) : scope_(&flag) {}

private:
    StopFlagScope scope_;
};

// The flag of the call this thread runs, or null outside any.
inline const std::atomic<bool>* current_cancellation() { return current_stop_flag(); }

// Throws Cancelled when the flag is present and raised.
inline void stop_if_cancelled(const std::atomic<bool>* flag) { stop_if_raised(flag); }

// The sink of a batched call that reports no progress: its tick only
// stops the workers between units once the call is cancelled. Build it
// inside the call, where the call's flag is current.
class CancellationPoll final : public ProgressSink {
public:
    CancellationPoll() : flag_(current_cancellation()) {}
    void tick() override { stop_if_cancelled(flag_); }

private:
    const std::atomic<bool>* flag_;
};

// The thread that waits for a call (binding/interrupts.h) answers on
// request whether an interrupt has arrived by now, looking at once rather
// than at its next poll.
class InterruptCheck {
public:
    virtual ~InterruptCheck() = default;
    virtual bool interrupted_by_now() = 0;
};

// Makes `check` the one the calling thread's call asks, for the scope's
// lifetime.
class InterruptCheckScope {
public:
    explicit InterruptCheckScope(InterruptCheck& check);
    ~InterruptCheckScope();
    InterruptCheckScope(const InterruptCheckScope&) = delete;
    InterruptCheckScope& operator=(const InterruptCheckScope&) = delete;

private:
    InterruptCheck* previous_;
};

// Called right before a call's effect becomes visible (the rename of a
// save): throws Cancelled when an interrupt arrived before this point, so an
// interrupted call changes nothing. Past it the call completes, and an
// interrupt that arrives later surfaces once it has returned.
void stop_before_commit();

}  // namespace tarnio::workers
