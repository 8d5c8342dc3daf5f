#pragma once
// Ctrl-C during work that runs without the interpreter lock. Signal
// handlers run only on the main thread with the lock held, so a long job
// runs on a helper thread while the calling thread waits and checks for
// signals every few hundred milliseconds; when a handler raises (SIGINT's
// KeyboardInterrupt), the job's cancellation flag is raised, the workers stop
// at their next progress tick, and the handler's exception is what the call
// raises. Workers never call into Python for this.
#include <atomic>
#include <functional>

#include <nanobind/nanobind.h>

#include "support/first_use.h"

namespace tarnio::binding {

// Runs work() without the interpreter lock as described above. Called and
// returning with the lock held. Raises, in this order of precedence: the
// exception of a signal handler, then whatever work() threw.
void run_watched(const std::function<void()>& work, std::atomic<bool>& cancel);

// Runs the handlers of signals that arrived while the lock was released and
// raises the exception one of them raised, or the one kept by
// keep_interrupt first. Called with the lock held.
void raise_pending_signals();

// Keeps the exception that is set (and clears it) for the bound call that
// runs on this thread, to be raised when that call ends: for an exception of
// a signal handler that ran where exceptions are discarded (the log
// dispatch), so that a Ctrl-C is never lost. The first kept exception wins;
// outside any call (a pool thread) the exception is only cleared. Called
// with the lock held.
void keep_interrupt();

// The span of one bound call on its thread, for keep_interrupt. It also
// makes data built on first use (a network's stop links per mode) build as
// a job of run_watched while the call holds the interpreter lock, and in
// place where the call released it (support/first_use.h).
class CallScope {
public:
    CallScope() noexcept;
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    // With the lock held: when an exception was kept during the call, drops
    // `result` (a new reference, or null with an error set) and returns null
    // with the kept exception set instead; otherwise returns `result`.
    PyObject* ended(PyObject* result) const noexcept;

private:
    FirstUseScope first_use_;
};

// Makes first-use builds run in place on this thread for the scope's
// lifetime: where the interpreter lock is released, they already run
// unlocked.
class UnlockedScope {
public:
    UnlockedScope() noexcept : in_place_(nullptr) {}

private:
    FirstUseScope in_place_;
};

}  // namespace tarnio::binding
