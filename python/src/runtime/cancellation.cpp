/*
 * Keeps the running call's interrupt check per thread and consults it just before a commit.
 */
#include "runtime/cancellation.h"

namespace tarnio::workers {
namespace {

thread_local InterruptCheck* CURRENT_CHECK = nullptr;

}  // namespace

InterruptCheckScope::InterruptCheckScope(InterruptCheck& check) : previous_(CURRENT_CHECK) {
    CURRENT_CHECK = &check;
}

InterruptCheckScope::~InterruptCheckScope() { CURRENT_CHECK = previous_; }

void stop_before_commit() {
    // Asked before the flag, which may not be raised yet although an interrupt has arrived.
    if (CURRENT_CHECK != nullptr && CURRENT_CHECK->interrupted_by_now()) throw Cancelled();
    stop_if_cancelled(current_cancellation());
}

}  // namespace tarnio::workers
