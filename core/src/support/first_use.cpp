#include "support/first_use.h"

namespace tarnio {
namespace {

thread_local FirstUseRunner CURRENT = nullptr;

}  // namespace

FirstUseScope::FirstUseScope(FirstUseRunner runner) noexcept : previous_(CURRENT) { CURRENT = runner; }

FirstUseScope::~FirstUseScope() { CURRENT = previous_; }

void run_first_use(const std::function<void()>& build) {
    if (CURRENT == nullptr) {
        build();
        return;
    }
    // The runner may hand build() to another thread: that thread must not
    // take this one's runner.
    const FirstUseRunner runner = CURRENT;
    const FirstUseScope in_place(nullptr);
    runner(build);
}

}  // namespace tarnio
