#include "runtime/cancellation.h"

namespace tarnio::workers {
namespace {

thread_local const std::atomic<bool>* CURRENT = nullptr;

}  // namespace

CancellationScope::CancellationScope(const std::atomic<bool>& flag) : previous_(CURRENT) { CURRENT = &flag; }

CancellationScope::~CancellationScope() { CURRENT = previous_; }

const std::atomic<bool>* current_cancellation() { return CURRENT; }

}  // namespace tarnio::workers
