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

namespace tarnio::binding {

// Runs work() without the interpreter lock as described above. Called and
// returning with the lock held. Raises, in this order of precedence: the
// exception of a signal handler, then whatever work() threw.
void run_watched(const std::function<void()>& work, std::atomic<bool>& cancel);

// Runs the handlers of signals that arrived while the lock was released and
// raises the exception one of them raised. Called with the lock held.
void raise_pending_signals();

}  // namespace tarnio::binding
