#include "runtime/cancellation.h"

namespace tarnio::workers {
namespace {

thread_local const std::atomic<bool>* CURRENT = nullptr;
thread_local InterruptCheck* CURRENT_CHECK = nullptr;

}  // namespace

CancellationScope::CancellationScope(const std::atomic<bool>& flag) : previous_(CURRENT) { CURRENT = &flag; }

CancellationScope::~CancellationScope() { CURRENT = previous_; }

const std::atomic<bool>* current_cancellation() { return CURRENT; }

InterruptCheckScope::InterruptCheckScope(InterruptCheck& check) : previous_(CURRENT_CHECK) {
    CURRENT_CHECK = &check;
}

InterruptCheckScope::~InterruptCheckScope() { CURRENT_CHECK = previous_; }

void stop_before_commit() {
    if (CURRENT_CHECK != nullptr && CURRENT_CHECK->interrupted_by_now()) throw Cancelled();
    stop_if_cancelled(CURRENT);
}

}  // namespace tarnio::workers
