/*
 * Keeps one stop flag pointer per thread; each scope saves the pointer it replaces, so nested
 * scopes unwind in order.
 */
#include "support/cancellation.h"

namespace tarnio {
namespace {

thread_local const std::atomic<bool>* CURRENT = nullptr;

}  // namespace

StopFlagScope::StopFlagScope(const std::atomic<bool>* flag) : previous_(CURRENT) { CURRENT = flag; }

StopFlagScope::~StopFlagScope() { CURRENT = previous_; }

const std::atomic<bool>* current_stop_flag() { return CURRENT; }

}  // namespace tarnio
