/*
 * Keeps the process-wide threshold and dispatch pointer in two atomics, so threads that log read
 * them without a mutex.
 */
#include "runtime/log.h"

#include <atomic>
#include <limits>

namespace tarnio::log {
namespace {

// Relaxed ordering is enough: no other data is published through these.
std::atomic<std::uint32_t> THRESHOLD{std::numeric_limits<std::uint32_t>::max()};
std::atomic<Dispatch> DISPATCH{nullptr};

}  // namespace

void set_threshold(std::uint32_t level) { THRESHOLD.store(level, std::memory_order_relaxed); }

std::uint32_t threshold() { return THRESHOLD.load(std::memory_order_relaxed); }

bool install_dispatch(Dispatch dispatch) {
    Dispatch expected = nullptr;
    // The exchange succeeds only from null: of several racing installs one wins, and the others
    // return false and leave it in place.
    return DISPATCH.compare_exchange_strong(expected, dispatch, std::memory_order_acq_rel);
}

bool deliverable(std::uint32_t level) {
    return level >= THRESHOLD.load(std::memory_order_relaxed) &&
           DISPATCH.load(std::memory_order_acquire) != nullptr;
}

void deliver(const Record& record) {
    // Loaded once, so the pointer tested is the pointer called; without a dispatch the record is
    // dropped.
    if (const Dispatch dispatch = DISPATCH.load(std::memory_order_acquire)) dispatch(record);
}

}  // namespace tarnio::log
